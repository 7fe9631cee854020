// Writers stopped or racing: a refresh killed in the middle of writing a unit, and two refreshes at
// once while a reader keeps checking the store. No reader ever sees a missing, torn or mixed unit.
#include "FleetSupport.h"
#include "TestServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace movra::zuv::collateraltest {
namespace {

// True once some unit of the store has a complete incoming folder beside it, waiting to be moved in.
bool aUnitWaitsToBeMovedIn(const std::filesystem::path& storeFolder)
{
    // A writer may move or remove folders during the walk. The error code overloads turn that into
    // an end iterator instead of an exception, so the walk stops and the caller can poll again.
    std::error_code ignored;
    for (auto entry = std::filesystem::recursive_directory_iterator(storeFolder, ignored);
         entry != std::filesystem::recursive_directory_iterator(); entry.increment(ignored)) {
        const std::string name = entry->path().filename().string();
        // An incoming folder that has been created but holds nothing yet does not count.
        if (name.ends_with(".incoming") && !std::filesystem::is_empty(entry->path(), ignored)) {
            return true;
        }
    }
    return false;
}

void fetchFleet(const FleetFolder& fleet, const std::string& url, const std::string& storeFolder)
{
    for (size_t k = 1; k <= fleet.size(); ++k) {
        const ProgramRun fetch =
            runCollateral({"fetch", "--from", url, "--store", storeFolder, "--quote", fleet.quote(k).string()});
        // ASSERT_EQ returns from this helper, which therefore has to be void, and skips the
        // remaining quotes.
        ASSERT_EQ(fetch.exitCode, 0) << fetch.err;
    }
}

TEST(CollateralInterruption, ARefreshKilledBeforeAUnitIsMovedInLeavesTheOldUnitsWhole)
{
    // Both fleets have the same size and the sample root, so the newer one can replace the units
    // of the held one and either set verifies.
    const FleetFolder held(4);
    const FleetFolder newer(4);
    const TestServer heldServer(held.service());
    const TestServer newerServer(newer.service());
    const verifytest::ScratchFolder scratch;
    const std::string storeFolder = (scratch / "store").string();
    fetchFleet(held, heldServer.url(), storeFolder);
    const auto before = storeFiles(storeFolder);

    // The variable asks the writer to pause before the swap, which holds open the short window
    // between writing a unit and moving it in, so that the kill lands there.
    ChildProcess refresh(ZUV_COLLATERAL_PROGRAM,
                         {"refresh", "--from", newerServer.url(), "--store", storeFolder, "--margin", "20000d"},
                         {{store::PAUSE_BEFORE_SWAP_VARIABLE, "20000"}});
    // The deadline keeps the test from hanging if no incoming folder ever appears.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!aUnitWaitsToBeMovedIn(storeFolder) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The loop also ends on the deadline, so this tells the two outcomes apart before the kill.
    ASSERT_TRUE(aUnitWaitsToBeMovedIn(storeFolder));
    // SIGKILL cannot be caught, so the refresh gets no chance to clean up after itself.
    refresh.kill(SIGKILL);

    // storeFiles passes over names that start with a dot, so leftovers under such names do not
    // upset the comparison.
    EXPECT_EQ(storeFiles(storeFolder), before);
    EXPECT_TRUE(problemsOfEveryUnit(storeFolder).empty());
    for (size_t k = 1; k <= held.size(); ++k) {
        EXPECT_FALSE(problemVerifyingThroughStore(storeFolder, held.quote(k)).has_value()) << k;
    }

    // The next writer takes over the store, leftovers and all.
    const ProgramRun again =
        runCollateral({"refresh", "--from", newerServer.url(), "--store", storeFolder, "--margin", "20000d"});
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_FALSE(aUnitWaitsToBeMovedIn(storeFolder));
    // Quotes of the newer fleet now verify, which shows that the second refresh really replaced
    // the units.
    for (size_t k = 1; k <= newer.size(); ++k) {
        EXPECT_FALSE(problemVerifyingThroughStore(storeFolder, newer.quote(k)).has_value()) << k;
    }
}

TEST(CollateralInterruption, RefreshesKilledAtRandomPointsLeaveEveryUnitOldOrNewAndWhole)
{
    const FleetFolder held(6);
    const FleetFolder newer(6);
    const TestServer heldServer(held.service());
    const TestServer newerServer(newer.service());
    const verifytest::ScratchFolder scratch;
    const std::string storeFolder = (scratch / "store").string();
    fetchFleet(held, heldServer.url(), storeFolder);

    for (int round = 0; round < 8; ++round) {
        // Alternating the source gives successive rounds different content to write. The const
        // reference extends the life of the string that url() returns by value.
        const std::string& url = round % 2 == 0 ? newerServer.url() : heldServer.url();
        ChildProcess refresh(ZUV_COLLATERAL_PROGRAM,
                             {"refresh", "--from", url, "--store", storeFolder, "--margin", "20000d"},
                             {{store::PAUSE_BEFORE_SWAP_VARIABLE, "3"}});
        // The delay grows from 10 ms in round 0 to 59 ms in round 7, so the kills land at
        // different stages of the refresh.
        std::this_thread::sleep_for(std::chrono::milliseconds(10 + 7 * round));
        refresh.kill(SIGKILL);
        // There is no comparison with earlier files here: a killed refresh may leave some units
        // new and others old, and each must still be whole and verify.
        const auto problems = problemsOfEveryUnit(storeFolder);
        EXPECT_TRUE(problems.empty()) << "round " << round << ": " << problems.front();
    }
}

TEST(CollateralInterruption, TwoRefreshesAtOnceNeverShowAReaderAMissingOrMixedUnit)
{
    const FleetFolder first(6);
    const FleetFolder second(6);
    const TestServer firstServer(first.service());
    const TestServer secondServer(second.service());
    const verifytest::ScratchFolder scratch;
    const std::string storeFolder = (scratch / "store").string();
    fetchFleet(first, firstServer.url(), storeFolder);

    // Set to 2 before the threads start, so the reader loop cannot take a thread that has not
    // begun for one that has finished.
    std::atomic<int> running{2};
    std::mutex failuresGuard;
    std::vector<std::string> failedRefreshes;
    auto refreshLoop = [&](const std::string& url) {
        for (int round = 0; round < 4; ++round) {
            const ProgramRun refresh =
                runCollateral({"refresh", "--from", url, "--store", storeFolder, "--margin", "20000d"});
            if (refresh.exitCode != 0) {
                // Both threads append to the one vector, so each append holds the mutex.
                const std::lock_guard<std::mutex> hold(failuresGuard);
                failedRefreshes.push_back(std::to_string(refresh.exitCode) + ": " + refresh.err);
            }
        }
        --running;
    };
    std::thread one(refreshLoop, firstServer.url());
    std::thread other(refreshLoop, secondServer.url());
    int checks = 0;
    std::vector<std::string> problems;
    // The checks == 0 part ensures one pass over the store even if both refreshes finish first.
    // The first problem ends the loop, so its message is kept.
    while ((running > 0 || checks == 0) && problems.empty()) {
        problems = problemsOfEveryUnit(storeFolder);
        ++checks;
    }
    // Both joins come before failedRefreshes is read, so that read needs no lock.
    one.join();
    other.join();
    EXPECT_TRUE(problems.empty()) << "after " << checks << " checks: " << problems.front();
    EXPECT_EQ(failedRefreshes, std::vector<std::string>{});

    // Either writer may have finished last, so one more refresh from the second server settles
    // which fleet's quotes must verify.
    ASSERT_EQ(
        runCollateral({"refresh", "--from", secondServer.url(), "--store", storeFolder, "--margin", "20000d"}).exitCode,
        0);
    for (size_t k = 1; k <= second.size(); ++k) {
        EXPECT_FALSE(problemVerifyingThroughStore(storeFolder, second.quote(k)).has_value()) << k;
    }
}

} // namespace
} // namespace movra::zuv::collateraltest
