// Runs every bench and prints, last, one summary line: a verify call without the verify cache
// against the 9 signature verifications it makes, each steady state of the call side by side with
// its floor, and the throughput of N threads against N times one thread.
#include "BenchInputs.h"
#include "BenchSummary.h"

#include <benchmark/benchmark.h>

#include <iostream>

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    // The inputs are made before any timing starts.
    using namespace movra::zuv::bench;
    static_cast<void>(standardSet());
    static_cast<void>(paddedSet(4 * 1024));
    static_cast<void>(paddedSet(64 * 1024));
    static_cast<void>(newQuotesOfTheStandardPlatform());
    movra::zuv::enclavetest::verificationEnclave();
    static_cast<void>(enclaveWithoutVerifyCache());

    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::cout << reporter.summaryLine() << std::endl;
    benchmark::Shutdown();
    return 0;
}
