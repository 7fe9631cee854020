// A platform's collateral fetched on a miss from a real HTTP server on 127.0.0.1, as a long-running
// verifier does it: the four units verified and stored, or the outcome that says why not, with a
// message for a client that does not give the collateral service's address.
#include "appraisal/collateral/PlatformFetcher.h"
#include "FleetSupport.h"
#include "TestServer.h"
#include "zuv/host/Files.hpp"

#include <gtest/gtest.h>

namespace movra::zuv::collateraltest {
namespace {

using verifytest::ScratchFolder;

// Each row builds a one-platform fleet, serves its folder with at most one fault, and asks a
// PlatformFetcher to fill an empty store for the platform named by the fleet's quote. The outcome,
// the callback's record and the store's content are then compared with the row. A fetched set must
// verify the quote through the enclave, while a failure must be answered from memory when asked
// again.
struct FetchCase {
    const char* name;
    ServedFault fault;
    bool serverDown;
    store::FetchStatus status;
    std::string unitMessage; // the client's message; the platform's FMSPC is put for FMSPC
    size_t unitsStored;
};

void PrintTo(const FetchCase& row, std::ostream* out)
{
    *out << row.name;
}

// The enclave reads the FMSPC and CA type out of the quote itself, so the test asks for just what
// a verifier would ask for.
store::Platform platformOfQuote(const std::filesystem::path& quote)
{
    const auto bytes = host::readFileBytes(quote);
    const auto platform = testEnclave().fmspcAndCaType(bytes.value());
    if (!platform) {
        throw std::runtime_error(platform.error().message);
    }
    return {platform.value().fmspc, store::parseCaType(platform.value().caType).value()};
}

class PlatformFetcherCases : public testing::TestWithParam<FetchCase> {};

TEST_P(PlatformFetcherCases, FetchesIntoAnEmptyStoreOrSaysWhyNot)
{
    const FetchCase& row = GetParam();
    const FleetFolder fleet(1);
    const TestServer server(fleet.service(), row.fault);
    const ScratchFolder scratch;
    const std::filesystem::path storeFolder = scratch / "store";
    store::PlatformFetchSettings settings;
    settings.from = row.serverDown ? closedPortUrl() : server.url();
    // Without retries a failing row gets its outcome from the first attempt.
    settings.download.retries = 0;
    // Declared before the fetcher because the callback holds a reference to it.
    std::vector<store::FetchStatus> told;
    store::PlatformFetcher fetcher(
        storeFolder, fileText(SAMPLE_ROOT), settings,
        [&told](const store::Platform&, const store::FetchOutcome& outcome) { told.push_back(outcome.status); });
    const store::Platform platform = platformOfQuote(fleet.quote(1));

    const store::FetchOutcome outcome = fetcher.fetchMissing(platform, currentDate());
    EXPECT_EQ(outcome.status, row.status) << outcome.message;
    std::string expected = row.unitMessage;
    // The FMSPC is known only at run time. In "unit tcb-info/FMSPC: HTTP 404" the placeholder is
    // found at index 14 and its 5 letters give way to the platform's hex text; rows without it
    // stay as they are.
    if (const size_t at = expected.find("FMSPC"); at != std::string::npos) {
        expected.replace(at, 5, store::fmspcText(platform.fmspc));
    }
    EXPECT_EQ(outcome.unitMessage, expected);
    EXPECT_EQ(outcome.unitMessage.find("127.0.0.1"), std::string::npos) << outcome.unitMessage;
    // One fetch must call the callback exactly once, with the status that is also returned.
    EXPECT_EQ(told, std::vector<store::FetchStatus>{row.status});
    const auto ids = store::CollateralStore(storeFolder).unitIds();
    // A store that cannot be listed counts as holding no units. The failing rows expect 0 even
    // where a single file is at fault: units that could be had are not kept without the rest.
    EXPECT_EQ(ids ? ids.value().size() : 0, row.unitsStored);
    if (row.status == store::FetchStatus::Fetched) {
        const auto problem = problemVerifyingThroughStore(storeFolder, fleet.quote(1));
        // The message is evaluated only when the check fails, so the optional is not dereferenced
        // while empty.
        EXPECT_FALSE(problem.has_value()) << *problem;
    } else {
        // Remembered: the same answer again, without another fetch.
        EXPECT_TRUE(fetcher.fetchMissing(platform, currentDate()).remembered);
        // Still 1 after the second call, so the remembered answer started no new fetch.
        EXPECT_EQ(fetcher.flights().fetchesStarted(), 1u);
    }
}

// A 404 means the service does not have the item (NotServed); a 500, a refused connection or a
// truncated body gives Unavailable. The second string of a fault is the path ending it applies to.
INSTANTIATE_TEST_SUITE_P(
    Rows, PlatformFetcherCases,
    testing::Values(
        FetchCase{"Served", {}, false, store::FetchStatus::Fetched, "", 4},
        FetchCase{"TcbInfoNotServed",
                  {"status404", "tcb_info.json"},
                  false,
                  store::FetchStatus::NotServed,
                  "unit tcb-info/FMSPC: HTTP 404",
                  0},
        FetchCase{"ServiceFails",
                  {"status500", "pck_crl.pem"},
                  false,
                  store::FetchStatus::Unavailable,
                  "unit pck-crl/platform: HTTP 500",
                  0},
        FetchCase{"ServiceDown", {}, true, store::FetchStatus::Unavailable, "unit root-ca-crl: cannot connect", 0},
        FetchCase{"BodyCutShort",
                  {"truncate", "root_ca_crl.pem"},
                  false,
                  store::FetchStatus::Unavailable,
                  "unit root-ca-crl: the body was cut short",
                  0}),
    [](const testing::TestParamInfo<FetchCase>& row) { return std::string(row.param.name); });

} // namespace
} // namespace movra::zuv::collateraltest
