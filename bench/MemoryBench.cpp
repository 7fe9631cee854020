// Memory per verify call, each kind of call in a fresh enclave of its own so that the runtime's peak
// counter (g_peak_heap_used) belongs to that kind alone: the enclave heap's peak above what was in
// use before the first call, what is still in use after the calls (0 when every call returns its
// heap in full), and the growth of the process's peak resident memory over the calls after the first.
#include "BenchInputs.h"
#include "runtime/RuntimeAbi.h"
#include "zuv/JarnHost.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstring>
#include <memory>

namespace {

using namespace movra::zuv::bench;
using movra::zuv::testpki::DEFAULT_CHECK_TIME;

struct EnclaveCloser {
    void operator()(JarnEnclave* enclave) const noexcept { jarnEnclaveDestroy(enclave); }
};
using EnclavePtr = std::unique_ptr<JarnEnclave, EnclaveCloser>;

ZuvRuntimeMemoryStats memoryStats(JarnEnclave* enclave)
{
    ZuvRuntimeMemoryStats stats{};
    jarnEnclaveCall(enclave, ZUV_RUNTIME_CALL_MEMORY_STATS, &stats);
    return stats;
}

long peakResidentKib()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Call 2 on the given enclave, as the harness makes it on the shared one.
bool verifyOn(JarnEnclave* enclave, const movra::zuv::enclavetest::VerifyRequest& request)
{
    uint32_t expirationStatus = 0xAAAAAAAA;
    uint32_t verdict = 0xAAAAAAAA;
    uint8_t supplemental[JARN_SUPPLEMENTAL_DATA_SIZE];
    std::optional<VerifierReportInfo> reportInfo = request.reportInfo;
    VerifyQuoteCallArgs args{};
    args.quote = request.quote.data();
    args.quoteSize = static_cast<uint32_t>(request.quote.size());
    args.collateral = &request.collateral;
    args.expirationCheckDate = request.checkDate;
    args.collateralExpirationStatus = &expirationStatus;
    args.verdict = &verdict;
    args.reportInfo = reportInfo ? &*reportInfo : nullptr;
    args.supplementalDataSize = request.withSupplemental ? JARN_SUPPLEMENTAL_DATA_SIZE : 0;
    args.supplementalData = request.withSupplemental ? supplemental : nullptr;
    args.result = 0xFFFFFFFF;
    return jarnEnclaveCall(enclave, JARN_CALL_VERIFY_QUOTE, &args) == CALL_SUCCESS && args.result == JARN_SUCCESS &&
           verdict == JARN_VERDICT_OK && expirationStatus == 0;
}

void memoryPerCall(benchmark::State& state, const CollateralSet& set, bool withSupplemental, bool withReport)
{
    const auto request = requestFor(set, DEFAULT_CHECK_TIME, withSupplemental, withReport);
    JarnEnclave* created = nullptr;
    if (jarnEnclaveCreate(ZUV_VERIFICATION_ENCLAVE_PATH, &created) != JARN_HOST_SUCCESS) {
        state.SkipWithError("cannot load the enclave");
        return;
    }
    const EnclavePtr enclave(created);
    const ZuvRuntimeMemoryStats before = memoryStats(enclave.get());
    long residentAfterFirst = 0;
    bool first = true;
    for (auto _ : state) {
        if (!verifyOn(enclave.get(), request)) {
            state.SkipWithError("unexpected verify outcome");
            return;
        }
        if (first) {
            residentAfterFirst = peakResidentKib();
            first = false;
        }
    }
    const ZuvRuntimeMemoryStats after = memoryStats(enclave.get());
    state.counters["heap_peak_bytes"] = static_cast<double>(after.peakBytes - before.inUseBytes);
    state.counters["heap_left_bytes"] = static_cast<double>(after.inUseBytes) - static_cast<double>(before.inUseBytes);
    state.counters["allocations_left"] =
        static_cast<double>(after.liveAllocations) - static_cast<double>(before.liveAllocations);
    state.counters["rss_peak_kib"] = static_cast<double>(peakResidentKib());
    state.counters["rss_growth_kib"] = static_cast<double>(peakResidentKib() - residentAfterFirst);
}

void plain(benchmark::State& state)
{
    memoryPerCall(state, standardSet(), false, false);
}

void supplementalAndReport(benchmark::State& state)
{
    memoryPerCall(state, standardSet(), true, true);
}

void certificationData(benchmark::State& state)
{
    memoryPerCall(state, paddedSet(static_cast<size_t>(state.range(0))), false, false);
}

constexpr int CALLS = 50;
BENCHMARK(plain)->Name("Memory/Plain")->Iterations(CALLS)->Unit(benchmark::kMicrosecond);
BENCHMARK(supplementalAndReport)
    ->Name("Memory/SupplementalAndReport")
    ->Iterations(CALLS)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(certificationData)
    ->Name("Memory/CertificationDataBytes")
    ->Arg(4 * 1024)
    ->Arg(64 * 1024)
    ->Iterations(CALLS)
    ->Unit(benchmark::kMicrosecond);

} // namespace
