// Runs every bench and prints, last, one summary line: a full verify call against 15 signature
// verifications, and the throughput of N threads against N times one thread.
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
    movra::zuv::enclavetest::verificationEnclave();

    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::cout << reporter.summaryLine() << std::endl;
    benchmark::Shutdown();
    return 0;
}
