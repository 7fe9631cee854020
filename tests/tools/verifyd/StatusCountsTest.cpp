// The status page's counts: appraisals by decision class and by FMSPC, the FMSPCs held bounded so
// that a stream of distinct platforms cannot grow them, and counting safe from many threads.
#include "StatusCounts.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

namespace movra::zuv::verifyd {
namespace {

// Feeds StatusCounts with decisions and FMSPCs and checks the totals in the snapshot taken
// afterwards. The helpers make distinct FMSPC texts from numbers and look a count up by its name.
// The tests cover the order of the entries, what happens once the table of FMSPCs is full, and
// whether counts made by several threads at once are all kept.
std::string fmspcNumber(size_t i)
{
    // Twelve hex digits and the terminating zero: 255 becomes 0000000000FF.
    char text[13];
    std::snprintf(text, sizeof text, "%012zX", i);
    return text;
}

uint64_t countOf(const std::vector<std::pair<std::string, uint64_t>>& entries, const std::string& key)
{
    for (const auto& [name, count] : entries) {
        if (name == key) {
            return count;
        }
    }
    // A missing name reads as 0, so a lost entry shows up as a wrong count.
    return 0;
}

TEST(StatusCounts, ByDecisionAndByFmspcMostFirst)
{
    StatusCounts counts;
    counts.count("ACCEPTED", "00906EA10000");
    counts.count("ACCEPTED", "00906EA20000");
    counts.count("UNTRUSTWORTHY", "00906EA20000");
    // An appraisal without an FMSPC still counts under its decision, and is added to unknownFmspc
    // instead of the list.
    counts.count("NOT_ACCEPTED", std::nullopt);
    const StatusCounts::Snapshot snapshot = counts.snapshot();
    EXPECT_EQ(countOf(snapshot.byDecision, "ACCEPTED"), 2u);
    EXPECT_EQ(countOf(snapshot.byDecision, "UNTRUSTWORTHY"), 1u);
    EXPECT_EQ(countOf(snapshot.byDecision, "NOT_ACCEPTED"), 1u);
    ASSERT_EQ(snapshot.byFmspc.size(), 2u);
    // Counted twice under two different decisions, it comes before the FMSPC that was seen first
    // but only once.
    EXPECT_EQ(snapshot.byFmspc[0], (std::pair<std::string, uint64_t>{"00906EA20000", 2}));
    EXPECT_EQ(snapshot.byFmspc[1], (std::pair<std::string, uint64_t>{"00906EA10000", 1}));
    EXPECT_EQ(snapshot.unknownFmspc, 1u);
    EXPECT_EQ(snapshot.otherFmspc, 0u);
}

TEST(StatusCounts, FmspcsPastTheBoundAreCountedAsOther)
{
    StatusCounts counts;
    const size_t extra = 10;
    // Each number is a new FMSPC, so the last 10 find the table full.
    for (size_t i = 0; i < StatusCounts::MAX_FMSPC_ENTRIES + extra; ++i) {
        counts.count("ACCEPTED", fmspcNumber(i));
    }
    // One held before the bound is still counted under its own name.
    counts.count("ACCEPTED", fmspcNumber(0));
    const StatusCounts::Snapshot snapshot = counts.snapshot();
    EXPECT_EQ(snapshot.byFmspc.size(), StatusCounts::MAX_FMSPC_ENTRIES);
    EXPECT_EQ(snapshot.otherFmspc, extra);
    EXPECT_EQ(countOf(snapshot.byFmspc, fmspcNumber(0)), 2u);
    // The bound limits only the FMSPCs: the decision counts all the calls, including the 10 and
    // the repeated one.
    EXPECT_EQ(countOf(snapshot.byDecision, "ACCEPTED"), StatusCounts::MAX_FMSPC_ENTRIES + extra + 1);
}

TEST(StatusCounts, CountsFromManyThreadsAddUp)
{
    StatusCounts counts;
    constexpr int THREADS = 4;
    constexpr int EACH = 2000;
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        // The number t is captured by value because the loop goes on changing it while the threads
        // run.
        threads.emplace_back([&counts, t] {
            for (int i = 0; i < EACH; ++i) {
                // Each thread has an FMSPC of its own, while the two decisions are shared by all
                // four, so a lost update could show in either.
                counts.count(i % 2 == 0 ? "ACCEPTED" : "NOT_ACCEPTED", fmspcNumber(static_cast<size_t>(t)));
            }
        });
    }
    for (std::thread& thread : threads) {
        // Joining before the snapshot makes the 8000 counts complete, and no thread outlives the
        // counts it refers to.
        thread.join();
    }
    const StatusCounts::Snapshot snapshot = counts.snapshot();
    EXPECT_EQ(countOf(snapshot.byDecision, "ACCEPTED") + countOf(snapshot.byDecision, "NOT_ACCEPTED"),
              uint64_t{THREADS * EACH});
    for (int t = 0; t < THREADS; ++t) {
        EXPECT_EQ(countOf(snapshot.byFmspc, fmspcNumber(static_cast<size_t>(t))), uint64_t{EACH});
    }
}

} // namespace
} // namespace movra::zuv::verifyd
