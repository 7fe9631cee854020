// Full verify calls (enclave call 2) through the host interface: one thread without and with
// supplemental data and report, quotes with 4 KiB and 64 KiB of certification data, the three
// steady states of the verify cache (a new quote of a platform seen before, the same quote again,
// no cache) each alone and side by side with its own floor, and the same call from several threads
// at once with check dates that keep changing.
#include "BenchInputs.h"
#include "BenchSummary.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using namespace movra::zuv::bench;
using movra::zuv::testpki::Bytes;
using movra::zuv::testpki::DEFAULT_CHECK_TIME;

void runVerify(benchmark::State& state, const CollateralSet& set, bool withSupplemental, bool withReport)
{
    const auto request = requestFor(set, DEFAULT_CHECK_TIME, withSupplemental, withReport);
    for (auto _ : state) {
        if (!isExpectedOutcome(movra::zuv::enclavetest::verifyQuote(request))) {
            state.SkipWithError("unexpected verify outcome");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

// The requests of a run: the standard set's collateral with each quote in turn.
std::vector<movra::zuv::enclavetest::VerifyRequest> requestsFor(const std::vector<Bytes>& quotes)
{
    std::vector<movra::zuv::enclavetest::VerifyRequest> requests;
    for (const Bytes& quote : quotes) {
        requests.push_back(requestFor(standardSet(), DEFAULT_CHECK_TIME, false, false));
        requests.back().quote = quote;
    }
    return requests;
}

// The three steady states of a verify call, each with the enclave and the quotes it calls with and
// the ECDSA verifications it cannot avoid (its floor).
struct SteadyState {
    JarnEnclave* (*enclave)();
    std::vector<Bytes> (*quotes)();
    int floorVerifications;
};

JarnEnclave* cachedEnclave()
{
    return movra::zuv::enclavetest::verificationEnclave();
}

std::vector<Bytes> sameQuote()
{
    return {standardSet().collateral.quote};
}

std::vector<Bytes> newQuotes()
{
    return newQuotesOfTheStandardPlatform();
}

// With the cache, a platform seen before: only the quote's own signature is checked anew.
constexpr SteadyState NEW_QUOTE{cachedEnclave, newQuotes, 1};
constexpr SteadyState SAME_QUOTE{cachedEnclave, sameQuote, 1};
// Without it: the PCK certificate, its intermediate, both CRLs, the TCB signing certificate, the TCB
// information, the QE identity, the QE report and the quote (the built-in root's own signature is
// checked once per image).
constexpr SteadyState NO_CACHE{enclaveWithoutVerifyCache, sameQuote, STATELESS_VERIFICATIONS};

template <const SteadyState& State>
void steadyState(benchmark::State& state)
{
    const auto requests = requestsFor(State.quotes());
    JarnEnclave* enclave = State.enclave();
    size_t next = 0;
    for (auto _ : state) {
        if (!isExpectedOutcome(movra::zuv::enclavetest::verifyQuoteIn(enclave, requests[next]))) {
            state.SkipWithError("unexpected verify outcome");
            return;
        }
        next = next + 1 == requests.size() ? 0 : next + 1;
    }
    state.SetItemsProcessed(state.iterations());
}

void supplementalAndReport(benchmark::State& state)
{
    runVerify(state, standardSet(), true, true);
}

void certificationData(benchmark::State& state)
{
    runVerify(state, paddedSet(static_cast<size_t>(state.range(0))), false, false);
}

// A verify call and then its floor's direct verifications in turn, each timed on its own, so that
// both are measured at the same moments of a machine whose speed drifts.
template <const SteadyState& State>
void againstFloor(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    const auto requests = requestsFor(State.quotes());
    JarnEnclave* enclave = State.enclave();
    size_t next = 0;
    Clock::duration callTime{};
    Clock::duration floorTime{};
    for (auto _ : state) {
        const auto start = Clock::now();
        if (!isExpectedOutcome(movra::zuv::enclavetest::verifyQuoteIn(enclave, requests[next]))) {
            state.SkipWithError("unexpected verify outcome");
            return;
        }
        const auto between = Clock::now();
        if (!runFloorVerifications(State.floorVerifications)) {
            state.SkipWithError("signature not verified");
            return;
        }
        const auto end = Clock::now();
        callTime += between - start;
        floorTime += end - between;
        next = next + 1 == requests.size() ? 0 : next + 1;
    }
    const double iterations = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    const auto microseconds = [&](Clock::duration total) {
        return std::chrono::duration<double, std::micro>(total).count() / iterations;
    };
    state.counters[CALL_MICROSECONDS] = microseconds(callTime);
    state.counters[FLOOR_MICROSECONDS] = microseconds(floorTime);
    state.counters[FLOOR_VERIFICATIONS] = State.floorVerifications;
}

// A check date that moves on by one second with the wall clock (the dates stay inside every
// validity window of the standard set).
int64_t datePerSecond()
{
    static const auto start = std::chrono::steady_clock::now();
    const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
    return DEFAULT_CHECK_TIME + elapsed.count();
}

// A check date that moves on by one second every CALLS_PER_DATE calls, counted over all threads.
constexpr int64_t CALLS_PER_DATE = 64;
int64_t datePerCalls()
{
    static std::atomic<int64_t> calls{0};
    return DEFAULT_CHECK_TIME + calls.fetch_add(1, std::memory_order_relaxed) / CALLS_PER_DATE;
}

template <int64_t (*Date)()>
void threads(benchmark::State& state)
{
    // Made before the threads start.
    const CollateralSet& set = standardSet();
    auto request = requestFor(set, DEFAULT_CHECK_TIME, false, false);
    for (auto _ : state) {
        request.checkDate = Date();
        if (!isExpectedOutcome(movra::zuv::enclavetest::verifyQuote(request))) {
            state.SkipWithError("unexpected verify outcome");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(steadyState<SAME_QUOTE>)->Name(VERIFY_CALL)->Unit(benchmark::kMicrosecond);
BENCHMARK(steadyState<NEW_QUOTE>)->Name(VERIFY_NEW_QUOTE)->Unit(benchmark::kMicrosecond);
BENCHMARK(steadyState<NO_CACHE>)->Name(VERIFY_NO_CACHE)->Unit(benchmark::kMicrosecond);
BENCHMARK(againstFloor<NEW_QUOTE>)->Name(NEW_QUOTE_AGAINST_FLOOR)->Unit(benchmark::kMicrosecond);
BENCHMARK(againstFloor<SAME_QUOTE>)->Name(SAME_QUOTE_AGAINST_FLOOR)->Unit(benchmark::kMicrosecond);
BENCHMARK(againstFloor<NO_CACHE>)->Name(NO_CACHE_AGAINST_FLOOR)->Unit(benchmark::kMicrosecond);
BENCHMARK(supplementalAndReport)->Name("EnclaveVerify/SupplementalAndReport")->Unit(benchmark::kMicrosecond);
BENCHMARK(certificationData)
    ->Name("EnclaveVerify/CertificationDataBytes")
    ->Arg(4 * 1024)
    ->Arg(64 * 1024)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(threads<datePerSecond>)
    ->Name(VERIFY_THREADS)
    ->Apply(threadCounts)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(threads<datePerCalls>)
    ->Name("EnclaveVerifyThreads/DatePer64Calls")
    ->Apply(threadCounts)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

} // namespace
