// A fleet of fifty platforms served by a real HTTP server: fetched quote by quote, refreshed, and
// every quote then verifies through the enclave with the store's collateral.
#include "FleetSupport.h"
#include "TestServer.h"
#include "testpki/Collateral.h"

#include <gtest/gtest.h>

namespace movra::zuv::collateraltest {
namespace {

// Drives the fetch, list and refresh commands against sample fleets served locally, and checks
// their counts, summaries and terminal output. Each test builds a fleet, serves its folder and
// fills a scratch store with one fetch per quote before it runs refresh, which works on the units
// already stored. The expected counts follow from the fleet size: one TCB info unit per platform
// plus four shared units, so fleets of 50, 3 and 2 give 54, 7 and 6. The largest test ends by
// verifying the quotes with the refreshed store.
constexpr size_t FLEET_SIZE = 50;
// 50 FMSPCs, one PCK CRL per CA, the root CA CRL and the QE identity.
constexpr size_t FLEET_UNITS = FLEET_SIZE + 4;

TEST(CollateralFleet, FetchedAndRefreshedCollateralVerifiesEveryQuoteOfTheFleet)
{
    const FleetFolder fleet(FLEET_SIZE);
    const TestServer server(fleet.service());
    const verifytest::ScratchFolder scratch;
    const std::string storeFolder = (scratch / "store").string();

    for (size_t k = 1; k <= fleet.size(); ++k) {
        const ProgramRun fetch = runCollateral(
            {"fetch", "--from", server.url(), "--store", storeFolder, "--quote", fleet.quote(k).string()});
        ASSERT_EQ(fetch.exitCode, 0) << "platform-" << k << ": " << fetch.err;
    }
    const ProgramRun listed = runCollateral({"list", "--store", storeFolder, "--format", "json"});
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    const std::string unitEntry = "\"unit\":";
    size_t units = 0;
    // Resuming one character past the last match counts each entry once and ends when find returns
    // npos.
    for (size_t at = listed.out.find(unitEntry); at != std::string::npos; at = listed.out.find(unitEntry, at + 1)) {
        ++units;
    }
    EXPECT_EQ(units, FLEET_UNITS) << listed.out;
    EXPECT_EQ(listed.out.find("\"current\":false"), std::string::npos) << listed.out;

    // A margin beyond every next update makes every unit due.
    const ProgramRun refresh =
        runCollateral({"refresh", "--from", server.url(), "--store", storeFolder, "--margin", "10000d"});
    ASSERT_EQ(refresh.exitCode, 0) << refresh.err;
    // The 54 is written out here and does not follow FLEET_SIZE, so a change of the fleet's size
    // has to be made in this text too.
    EXPECT_EQ(refresh.out, "refreshed 54 of 54 due units (54 in " + storeFolder + ")\n");

    for (size_t k = 1; k <= fleet.size(); ++k) {
        const auto problem = problemVerifyingThroughStore(storeFolder, fleet.quote(k));
        // The message is evaluated when the expectation fails, which is when problem holds a value
        // to dereference.
        EXPECT_FALSE(problem.has_value()) << "platform-" << k << ": " << *problem;
    }
    // And as a relying party would, with zuv-verify, for platforms of both CA types.
    for (const size_t k : {size_t{1}, size_t{2}, fleet.size()}) {
        // This check runs the verifier as a process of its own, while the loop above calls the
        // enclave from the test process.
        const ProgramRun verify =
            ChildProcess(ZUV_VERIFY_PROGRAM, {"verify", fleet.quote(k).string(), "--store", storeFolder}).wait();
        EXPECT_EQ(verify.exitCode, 0) << "platform-" << k << ": " << verify.err;
    }
}

TEST(CollateralFleet, RefreshFetchesOnlyTheUnitsDueWithinTheMargin)
{
    const FleetFolder fleet(3);
    const TestServer server(fleet.service());
    const verifytest::ScratchFolder scratch;
    const std::string storeFolder = (scratch / "store").string();
    for (size_t k = 1; k <= fleet.size(); ++k) {
        ASSERT_EQ(
            runCollateral({"fetch", "--from", server.url(), "--store", storeFolder, "--quote", fleet.quote(k).string()})
                .exitCode,
            0);
    }
    // Ten days past the documents' next update (2033-01-01), still well before the CRLs' (2034-01-01).
    const int64_t toDocuments = (testpki::DEFAULT_DOCUMENT_NEXT_UPDATE - currentDate()) / 86400 + 10;
    const struct {
        std::string margin;
        std::string summary;
    } rows[] = {
        {"1d", "refreshed 0 of 0 due units (7 in " + storeFolder + ")\n"},
        {std::to_string(toDocuments) + "d", "refreshed 4 of 4 due units (7 in " + storeFolder + ")\n"},
        {"20000d", "refreshed 7 of 7 due units (7 in " + storeFolder + ")\n"},
    };
    // The rows share one store. The served files do not change, so a refresh leaves the next
    // updates as they were and the last row still finds all 7 units due.
    for (const auto& row : rows) {
        const ProgramRun refresh =
            runCollateral({"refresh", "--from", server.url(), "--store", storeFolder, "--margin", row.margin});
        EXPECT_EQ(refresh.exitCode, 0) << row.margin << ": " << refresh.err;
        EXPECT_EQ(refresh.out, row.summary) << row.margin;
    }
}

TEST(CollateralFleet, ARefreshShowsItsProgressOnATerminalUnlessQuiet)
{
    const FleetFolder fleet(2);
    const TestServer server(fleet.service());
    const verifytest::ScratchFolder scratch;
    const std::string storeFolder = (scratch / "store").string();
    for (size_t k = 1; k <= fleet.size(); ++k) {
        ASSERT_EQ(
            runCollateral({"fetch", "--from", server.url(), "--store", storeFolder, "--quote", fleet.quote(k).string()})
                .exitCode,
            0);
    }
    // script takes the command as one string that a shell splits, so the paths in it must not
    // contain spaces.
    const std::string refresh = std::string(ZUV_COLLATERAL_PROGRAM) + " refresh --from " + server.url() + " --store " +
                                storeFolder + " --margin 20000d";
    const struct {
        const char* name;
        std::string command;
        bool progress;
    } rows[] = {
        {"Terminal", refresh, true},
        {"TerminalQuiet", refresh + " --quiet", false},
    };
    for (const auto& row : rows) {
        // script(1) gives the command a terminal and copies what it shows to its own output.
        const ProgramRun run = ChildProcess("/usr/bin/script", {"-qec", row.command, "/dev/null"}).wait();
        // The -e option makes script return the command's own exit status, so this checks the
        // refresh and not script.
        EXPECT_EQ(run.exitCode, 0) << row.name << ": " << run.out;
        // The leading carriage return is part of the match: progress is redrawn on one line, and
        // 6/6 is its final state for two platforms plus four shared units.
        EXPECT_EQ(run.out.find("\rrefresh: 6/6 units") != std::string::npos, row.progress)
            << row.name << ": " << run.out;
    }
    // The same refresh without --quiet, but with its output going to the test, so the lack of a
    // terminal alone has to keep progress away.
    const ProgramRun notTerminal =
        runCollateral({"refresh", "--from", server.url(), "--store", storeFolder, "--margin", "20000d"});
    EXPECT_EQ(notTerminal.exitCode, 0);
    EXPECT_EQ(notTerminal.err, "");
}

} // namespace
} // namespace movra::zuv::collateraltest
