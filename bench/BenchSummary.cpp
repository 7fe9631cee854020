/*
 * Collects the figures of the finished benchmark runs and turns them into one line of ratios.
 * ReportRuns still prints the usual console table, then files each usable run by function name and
 * thread count, and runs over input sizes also by size. summaryLine only reads these tables, so it
 * belongs after the last run. Four runs are required for a full line; the other parts are left out
 * when their runs are absent, so a filtered bench still gets a summary.
 */
#include "BenchSummary.h"

#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>

namespace movra::zuv::bench {

void SummaryReporter::ReportRuns(const std::vector<Run>& runs)
{
    benchmark::ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
        // Aggregates such as a mean or a deviation are not runs of their own and would overwrite
        // real figures. No iterations or no time would make the divisions below meaningless.
        if (run.error_occurred || run.run_type != Run::RT_Iteration || run.iterations == 0 ||
            run.real_accumulated_time <= 0) {
            continue;
        }
        // Iterations are summed over the threads of a run, real time is the time of one thread.
        Figures figures;
        // With 4 threads, 1000 iterations in 2 s give 2 ms per call and 500 calls/s. This is the
        // pace of all the threads together, not how long one call takes.
        figures.secondsPerCall = run.real_accumulated_time / static_cast<double>(run.iterations);
        figures.callsPerSecond = static_cast<double>(run.iterations) / run.real_accumulated_time;
        for (const auto& [name, counter] : run.counters) {
            figures.counters[name] = counter.value;
        }
        // A later run with the same name and thread count replaces the earlier one. Arguments are
        // not part of the key, so sizes need the second table.
        figures_[run.run_name.function_name][static_cast<int>(run.threads)] = figures;
        if (run.run_name.function_name.starts_with(INPUT_SIZE_PREFIX) && !run.run_name.args.empty()) {
            // The argument text has to start with the size as a number, since stol throws
            // otherwise.
            inputSizes_[run.run_name.function_name][std::stol(run.run_name.args)] = figures.secondsPerCall;
        }
    }
}

std::string SummaryReporter::summaryLine() const
{
    // The pointers lead into figures_, which this const method leaves unchanged, so they stay
    // valid to its end.
    const auto find = [&](const char* name, int threads) -> const Figures* {
        const auto byName = figures_.find(name);
        if (byName == figures_.end()) {
            return nullptr;
        }
        const auto byThreads = byName->second.find(threads);
        return byThreads == byName->second.end() ? nullptr : &byThreads->second;
    };
    // Formed first because both the incomplete and the full line end with it.
    const std::string growth = inputSizeGrowth();
    const Figures* floor = find(FLOOR_DIRECT, 1);
    const Figures* primitive = find(FLOOR_PRIMITIVE, 1);
    const Figures* call = find(VERIFY_NO_CACHE, 1);
    const Figures* single = find(VERIFY_THREADS, 1);
    // These four supply the divisors and the first figures. The test also ensures that the later
    // at(VERIFY_THREADS) finds its entry.
    if (floor == nullptr || primitive == nullptr || call == nullptr || single == nullptr) {
        return "summary: incomplete (a floor, verify call or one-thread run is missing or failed)" + growth;
    }
    char text[384];
    // The first ratio sets the call against all its verifications: with 9 of 50 us each, a call of
    // 495 us prints 1.100. The buffer is reused for later parts, so each is appended to the line
    // before the next is written.
    std::snprintf(text, sizeof(text),
                  "summary: verify call without the cache %.1f us = %.3f x %d signature verifications (direct "
                  "OpenSSL %.1f us, primitive %.1f us = %.3f x direct);",
                  call->secondsPerCall * 1e6, call->secondsPerCall / (STATELESS_VERIFICATIONS * floor->secondsPerCall),
                  STATELESS_VERIFICATIONS, floor->secondsPerCall * 1e6, primitive->secondsPerCall * 1e6,
                  primitive->secondsPerCall / floor->secondsPerCall);
    std::string line = text;
    // Separate runs see the machine at different moments; timed side by side in one loop, a call
    // and the verifications of its floor share its speed of the moment.
    const struct {
        const char* run;
        const char* label;
    } sideBySideRuns[] = {
        {NEW_QUOTE_AGAINST_FLOOR, "new quote of a seen platform"},
        {SAME_QUOTE_AGAINST_FLOOR, "same quote again"},
        {NO_CACHE_AGAINST_FLOOR, "without the cache"},
    };
    bool first = true;
    for (const auto& row : sideBySideRuns) {
        const Figures* sideBySide = find(row.run, 1);
        // A row needs all three counters, as at() would throw on a missing one.
        if (sideBySide == nullptr || !sideBySide->counters.contains(CALL_MICROSECONDS) ||
            !sideBySide->counters.contains(FLOOR_MICROSECONDS) || !sideBySide->counters.contains(FLOOR_VERIFICATIONS)) {
            continue;
        }
        const double callMicroseconds = sideBySide->counters.at(CALL_MICROSECONDS);
        const double floorMicroseconds = sideBySide->counters.at(FLOOR_MICROSECONDS);
        const double floors = sideBySide->counters.at(FLOOR_VERIFICATIONS);
        // The floor counter is the time of all its verifications together. A call of 120 us
        // against a floor of 100 us for 2 of them prints 1.200 x 2 verifications of 50.0 us.
        std::snprintf(text, sizeof(text), "%s %s %.1f us = %.3f x %.0f verification%s of %.1f us",
                      first ? " side by side:" : ",", row.label, callMicroseconds, callMicroseconds / floorMicroseconds,
                      floors, floors == 1 ? "" : "s", floorMicroseconds / floors);
        line += text;
        first = false;
    }
    // The semicolon closes the list only if a row was written.
    if (!first) {
        line += ";";
    }
    if (const Figures* request = find(REQUEST_AGAINST_EAR, 1)) {
        const auto counter = [&](const char* name) {
            const auto found = request->counters.find(name);
            // A missing counter reads as 0, and the ratios below test their divisor, so it prints
            // as zeros and not as a division by zero.
            return found == request->counters.end() ? 0.0 : found->second;
        };
        const double json = counter(REQUEST_JSON_MICROSECONDS);
        const double signedRequest = counter(REQUEST_EAR_MICROSECONDS);
        const double ear = counter(EAR_MICROSECONDS);
        // With 200 us for the JSON, 250 us for the signed request and 40 us for the EAR alone,
        // this prints 1.25 x and 16.0 %.
        std::snprintf(text, sizeof(text),
                      " a request in process: result JSON %.1f us, signed EAR %.1f us (%.2f x), the EAR alone %.1f us "
                      "= %.1f %% of a signed request, %.1f us reading its key each time;",
                      json, signedRequest, json > 0 ? signedRequest / json : 0.0, ear,
                      signedRequest > 0 ? 100 * ear / signedRequest : 0.0, counter(EAR_READING_KEY_MICROSECONDS));
        line += text;
    }
    std::snprintf(text, sizeof(text), " throughput vs N x one thread (%.0f calls/s):", single->callsPerSecond);
    line += text;
    for (const auto& [threads, figures] : figures_.at(VERIFY_THREADS)) {
        if (threads == 1) {
            continue;
        }
        // 1.000 means perfect scaling: 4 threads at 3600 calls/s against 1000 for one thread print
        // 0.900.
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
    return line + growth;
}

std::string SummaryReporter::inputSizeGrowth() const
{
    if (inputSizes_.empty()) {
        return {};
    }
    std::string text = "; time x per doubling of the input (linear: 2):";
    char part[64];
    for (const auto& [name, bySize] : inputSizes_) {
        text += " ";
        // Only names with the prefix enter inputSizes_, so cutting off its length is in range.
        text += name.substr(std::string_view(INPUT_SIZE_PREFIX).size());
        const double* previous = nullptr;
        // Sizes come in ascending order and each time is divided by the one before: 1.0, 2.1 and
        // 4.2 ms print 2.10 and 2.00. The sizes themselves are not compared, so the figure is per
        // doubling only if each registered size is twice the last.
        for (const auto& [size, seconds] : bySize) {
            if (previous != nullptr && *previous > 0) {
                std::snprintf(part, sizeof(part), " %.2f", seconds / *previous);
                text += part;
            }
            previous = &seconds;
        }
        // An entry is created together with its first size, so there is a largest one to read
        // here.
        std::snprintf(part, sizeof(part), " (%.1f ms at %ld);", bySize.rbegin()->second * 1e3, bySize.rbegin()->first);
        text += part;
    }
    return text;
}

} // namespace movra::zuv::bench
