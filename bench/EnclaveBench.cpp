// Full verify calls (enclave call 2) through the host interface: one thread without and with
// supplemental data and report, quotes with 4 KiB and 64 KiB of certification data, and the same
// call from several threads at once with check dates that keep changing, so that the check-date
// gate is exercised.
#include "BenchInputs.h"
#include "BenchSummary.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace movra::zuv::bench;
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

void plain(benchmark::State& state)
{
    runVerify(state, standardSet(), false, false);
}

void supplementalAndReport(benchmark::State& state)
{
    runVerify(state, standardSet(), true, true);
}

void certificationData(benchmark::State& state)
{
    runVerify(state, paddedSet(static_cast<size_t>(state.range(0))), false, false);
}

// The verify call and 15 floor verifications in turn, each timed on its own, so that both are
// measured at the same moments of a machine whose speed drifts.
void callAgainstFloor(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    const auto request = requestFor(standardSet(), DEFAULT_CHECK_TIME, false, false);
    Clock::duration callTime{};
    Clock::duration floorTime{};
    for (auto _ : state) {
        const auto start = Clock::now();
        if (!isExpectedOutcome(movra::zuv::enclavetest::verifyQuote(request))) {
            state.SkipWithError("unexpected verify outcome");
            return;
        }
        const auto between = Clock::now();
        if (!runFloorVerifications(SIGNATURES_PER_CALL)) {
            state.SkipWithError("signature not verified");
            return;
        }
        const auto end = Clock::now();
        callTime += between - start;
        floorTime += end - between;
    }
    const double iterations = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    const auto microseconds = [&](Clock::duration total) {
        return std::chrono::duration<double, std::micro>(total).count() / iterations;
    };
    state.counters["call_us"] = microseconds(callTime);
    state.counters["floor15_us"] = microseconds(floorTime);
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

BENCHMARK(plain)->Name(VERIFY_CALL)->Unit(benchmark::kMicrosecond);
BENCHMARK(callAgainstFloor)->Name(CALL_AGAINST_FLOOR)->Unit(benchmark::kMicrosecond);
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
