/*
 * Counts appraisals in two maps and two plain counters under one mutex, and copies all four out
 * under it so that a snapshot shows a single moment.
 */
#include "StatusCounts.h"

#include <algorithm>

namespace movra::zuv::verifyd {

void StatusCounts::count(std::string_view decision, const std::optional<std::string>& fmspc)
{
    const std::lock_guard lock(mutex_);
    if (const auto found = byDecision_.find(decision); found != byDecision_.end()) {
        ++found->second;
    } else {
        byDecision_.emplace(std::string(decision), 1);
    }
    if (!fmspc) {
        ++unknownFmspc_;
        return;
    }
    // An FMSPC already held keeps counting when the map is full; only a new one, such as the
    // 1025th distinct, goes to otherFmspc_.
    if (const auto found = byFmspc_.find(*fmspc); found != byFmspc_.end()) {
        ++found->second;
    } else if (byFmspc_.size() < MAX_FMSPC_ENTRIES) {
        byFmspc_.emplace(*fmspc, 1);
    } else {
        ++otherFmspc_;
    }
}

StatusCounts::Snapshot StatusCounts::snapshot() const
{
    Snapshot snapshot;
    {
        const std::lock_guard lock(mutex_);
        snapshot.byDecision.assign(byDecision_.begin(), byDecision_.end());
        snapshot.byFmspc.assign(byFmspc_.begin(), byFmspc_.end());
        snapshot.otherFmspc = otherFmspc_;
        snapshot.unknownFmspc = unknownFmspc_;
    }
    // The map yields FMSPCs in ascending order and the stable sort keeps it among ties: A 2, B 5,
    // C 2 becomes B, A, C.
    std::stable_sort(snapshot.byFmspc.begin(), snapshot.byFmspc.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    return snapshot;
}

} // namespace movra::zuv::verifyd
