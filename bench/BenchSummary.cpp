#include "BenchSummary.h"

#include <cstdio>
#include <iostream>

namespace movra::zuv::bench {

void SummaryReporter::ReportRuns(const std::vector<Run>& runs)
{
    benchmark::ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
        if (run.error_occurred || run.run_type != Run::RT_Iteration || run.iterations == 0 ||
            run.real_accumulated_time <= 0) {
            continue;
        }
        // Iterations are summed over the threads of a run, real time is the time of one thread.
        Figures figures;
        figures.secondsPerCall = run.real_accumulated_time / static_cast<double>(run.iterations);
        figures.callsPerSecond = static_cast<double>(run.iterations) / run.real_accumulated_time;
        figures_[run.run_name.function_name][static_cast<int>(run.threads)] = figures;
    }
}

std::string SummaryReporter::summaryLine() const
{
    const auto find = [&](const char* name, int threads) -> const Figures* {
        const auto byName = figures_.find(name);
        if (byName == figures_.end()) {
            return nullptr;
        }
        const auto byThreads = byName->second.find(threads);
        return byThreads == byName->second.end() ? nullptr : &byThreads->second;
    };
    const Figures* floor = find(FLOOR_DIRECT, 1);
    const Figures* primitive = find(FLOOR_PRIMITIVE, 1);
    const Figures* call = find(VERIFY_CALL, 1);
    const Figures* single = find(VERIFY_THREADS, 1);
    if (floor == nullptr || primitive == nullptr || call == nullptr || single == nullptr) {
        return "summary: incomplete (a floor, verify call or one-thread run is missing or failed)";
    }
    char text[256];
    std::snprintf(text, sizeof(text),
                  "summary: verify call %.1f us = %.3f x %d signature verifications (direct OpenSSL %.1f us, "
                  "primitive %.1f us = %.3f x direct); throughput vs N x one thread (%.0f calls/s):",
                  call->secondsPerCall * 1e6, call->secondsPerCall / (SIGNATURES_PER_CALL * floor->secondsPerCall),
                  SIGNATURES_PER_CALL, floor->secondsPerCall * 1e6, primitive->secondsPerCall * 1e6,
                  primitive->secondsPerCall / floor->secondsPerCall, single->callsPerSecond);
    std::string line = text;
    for (const auto& [threads, figures] : figures_.at(VERIFY_THREADS)) {
        if (threads == 1) {
            continue;
        }
        std::snprintf(text, sizeof(text), " %d: %.3f", threads,
                      figures.callsPerSecond / (threads * single->callsPerSecond));
        line += text;
    }
    // The same ratio for loops that share nothing, when they ran: what the machine allows.
    if (const Figures* loop = find(FLOOR_THREADS, 1)) {
        line += "; independent verification loops:";
        for (const auto& [threads, figures] : figures_.at(FLOOR_THREADS)) {
            if (threads == 1) {
                continue;
            }
            std::snprintf(text, sizeof(text), " %d: %.3f", threads,
                          figures.callsPerSecond / (threads * loop->callsPerSecond));
            line += text;
        }
    }
    return line;
}

} // namespace movra::zuv::bench
