// The store never rolls a unit back: a collateral service or a folder that offers an older item than
// the store's (a CRL that does not yet revoke, TCB information from before a TCB recovery) is
// refused with both values, the store keeps what it had, and a quote that its items refuse stays
// refused. A unit identical to the stored one is left as it is.
#include "FleetSupport.h"
#include "TestServer.h"
#include "testpki/Collateral.h"

#include <gtest/gtest.h>

#include <functional>

namespace movra::zuv::collateraltest {
namespace {

using verifytest::ScratchFolder;

enum class Command { Refresh, Fetch, Import };

struct RollbackCase {
    const char* name;
    Command command;
    // Edits the set that the store holds, and builds the older item that is offered in its place.
    std::function<void(testpki::CollateralSpec&, std::string& olderItem)> prepare;
    const char* olderFile; // which of the seven files the older item replaces
    std::string refusal;
    int verifyExitCode; // zuv-verify's exit status for the quote with the stored items
};

void PrintTo(const RollbackCase& row, std::ostream* out)
{
    *out << row.name;
}

// The PCK CRL number 2 revokes the platform's PCK certificate; number 1 did not.
void pckCrlTwoRevokes(testpki::CollateralSpec& spec, std::string& olderItem)
{
    spec.revokePck = true;
    spec.editPckCrl = [&olderItem](testpki::CrlBuilder& crl) {
        testpki::CrlBuilder first = crl;
        first.revoked.clear();
        first.crlNumber = 1;
        olderItem = first.pem();
        crl.crlNumber = 2;
    };
}

// The root CA CRL number 2 revokes the PCK certificate's issuer; number 1 did not.
void rootCaCrlTwoRevokes(testpki::CollateralSpec& spec, std::string& olderItem)
{
    spec.revokeIntermediate = true;
    spec.editRootCaCrl = [&olderItem](testpki::CrlBuilder& crl) {
        testpki::CrlBuilder first = crl;
        first.revoked.clear();
        first.crlNumber = 1;
        olderItem = first.pem();
        crl.crlNumber = 2;
    };
}

// The TCB information evaluated as number 9 puts the platform out of date; number 5 had it up to date.
void tcbInfoNineIsOutOfDate(testpki::CollateralSpec& spec, std::string& olderItem)
{
    spec.editTcbInfo = [&olderItem](testpki::TcbInfoBuilder& info) {
        olderItem = info.build();
        info.tcbEvaluationDataNumber = 9;
        info.levels.at(0).status = "OutOfDate";
    };
}

const std::string OLDER_PCK_CRL =
    "unit pck-crl/platform refused: the PCK CRL is older than the one in the store: CRL number 1 < 2\n";
const std::string OLDER_TCB_INFO = "unit tcb-info/00906EA10000 refused: the TCB information is older than the one in "
                                   "the store: tcbEvaluationDataNumber 5 < 9\n";

const RollbackCase ROLLBACK_CASES[] = {
    {"PckCrlByRefresh", Command::Refresh, pckCrlTwoRevokes, "pck_crl.pem", OLDER_PCK_CRL, 2},
    {"RootCaCrlByRefresh", Command::Refresh, rootCaCrlTwoRevokes, "root_ca_crl.pem",
     "unit root-ca-crl refused: the root CA CRL is older than the one in the store: CRL number 1 < 2\n", 2},
    {"TcbInfoByRefresh", Command::Refresh, tcbInfoNineIsOutOfDate, "tcb_info.json", OLDER_TCB_INFO, 1},
    {"PckCrlByFetch", Command::Fetch, pckCrlTwoRevokes, "pck_crl.pem", OLDER_PCK_CRL, 2},
    {"TcbInfoByImport", Command::Import, tcbInfoNineIsOutOfDate, "tcb_info.json", OLDER_TCB_INFO, 1},
};

testpki::IssuedCertificate sampleRoot()
{
    return testpki::issuedCertificateFromPem(fileText(SAMPLE_ROOT), fileText(SAMPLE_ROOT_KEY));
}

void writeCollateralFolder(const testpki::Collateral& collateral, const std::filesystem::path& folder)
{
    const host::Collateral texts{collateral.pckCrlIssuerChain,  collateral.rootCaCrl, collateral.pckCrl,
                                 collateral.tcbInfoIssuerChain, collateral.tcbInfo,   collateral.qeIdentityIssuerChain,
                                 collateral.qeIdentity};
    const auto items = host::collateralItems(texts);
    std::filesystem::create_directories(folder);
    for (size_t i = 0; i < items.size(); ++i) {
        verifytest::writeFile(folder / host::COLLATERAL_FILE_NAMES[i], *items[i]);
    }
}

// A served tree holding the units of a seven-file folder.
void serveCollateralFolder(const std::filesystem::path& folder, const std::filesystem::path& service)
{
    const auto units = store::unitsFromCollateralFolder(folder);
    ASSERT_TRUE(units.ok()) << units.error().message;
    for (const store::Unit& unit : units.value()) {
        const auto written = store::writeUnit(service, unit);
        ASSERT_TRUE(written.ok()) << written.error().message;
    }
}

ProgramRun verifyThroughStore(const std::filesystem::path& quote, const std::string& storeFolder)
{
    return ChildProcess(ZUV_VERIFY_PROGRAM, {"verify", quote.string(), "--store", storeFolder}).wait();
}

class StoreRollback : public testing::TestWithParam<RollbackCase> {};

TEST_P(StoreRollback, IsRefusedWithBothValuesAndTheQuoteStaysRefused)
{
    const RollbackCase& row = GetParam();
    const ScratchFolder scratch;
    const std::string storeFolder = (scratch / "store").string();
    testpki::CollateralSpec spec;
    spec.root = sampleRoot();
    std::string olderItem;
    row.prepare(spec, olderItem);
    const testpki::Collateral held = testpki::makeCollateral(spec);
    ASSERT_FALSE(olderItem.empty());
    verifytest::writeFile(scratch / "quote.bin", held.quote);
    writeCollateralFolder(held, scratch / "held");
    ASSERT_EQ(runCollateral({"import", (scratch / "held").string(), "--store", storeFolder}).exitCode, 0);
    ASSERT_EQ(verifyThroughStore(scratch / "quote.bin", storeFolder).exitCode, row.verifyExitCode);
    const auto before = storeFiles(storeFolder);

    writeCollateralFolder(held, scratch / "older");
    verifytest::writeFile(scratch / "older" / row.olderFile, olderItem);
    serveCollateralFolder(scratch / "older", scratch / "service");
    const TestServer server(scratch / "service");
    ProgramRun run;
    switch (row.command) {
    case Command::Refresh:
        run = runCollateral({"refresh", "--from", server.url(), "--store", storeFolder, "--margin", "20000d"});
        EXPECT_EQ(run.out, "refreshed 3 of 4 due units (4 in " + storeFolder + ")\n");
        break;
    case Command::Fetch:
        run = runCollateral(
            {"fetch", "--from", server.url(), "--store", storeFolder, "--quote", (scratch / "quote.bin").string()});
        break;
    case Command::Import:
        run = runCollateral({"import", (scratch / "older").string(), "--store", storeFolder});
        break;
    }

    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_EQ(run.err, "zuv-collateral: " + row.refusal);
    EXPECT_TRUE(storeFiles(storeFolder) == before) << "the store changed";
    const ProgramRun verified = verifyThroughStore(scratch / "quote.bin", storeFolder);
    EXPECT_EQ(verified.exitCode, row.verifyExitCode) << verified.out << verified.err;
}

INSTANTIATE_TEST_SUITE_P(Units, StoreRollback, testing::ValuesIn(ROLLBACK_CASES),
                         [](const testing::TestParamInfo<RollbackCase>& row) { return std::string(row.param.name); });

TEST(StoreRollback, AnIdenticalUnitIsLeftAsItIs)
{
    const ScratchFolder scratch;
    const std::string storeFolder = (scratch / "store").string();
    testpki::CollateralSpec spec;
    spec.root = sampleRoot();
    const testpki::Collateral held = testpki::makeCollateral(spec);
    writeCollateralFolder(held, scratch / "held");
    ASSERT_EQ(runCollateral({"import", (scratch / "held").string(), "--store", storeFolder}).exitCode, 0);
    const auto before = storeFiles(storeFolder);
    const auto units = store::CollateralStore(storeFolder).unitIds();
    ASSERT_TRUE(units.ok());
    std::vector<std::optional<store::FolderIdentity>> folders;
    for (const store::UnitId& id : units.value()) {
        folders.push_back(store::unitFolderIdentity(storeFolder, id));
    }
    serveCollateralFolder(scratch / "held", scratch / "service");
    const TestServer server(scratch / "service");

    const ProgramRun refresh =
        runCollateral({"refresh", "--from", server.url(), "--store", storeFolder, "--margin", "20000d", "-v"});
    EXPECT_EQ(refresh.exitCode, 0) << refresh.err;
    EXPECT_EQ(refresh.out, "refreshed 4 of 4 due units (4 in " + storeFolder + ")\n");
    for (const store::UnitId& id : units.value()) {
        EXPECT_NE(refresh.err.find("zuv-collateral: " + store::unitName(id) + " unchanged\n"), std::string::npos)
            << refresh.err;
    }
    const ProgramRun import = runCollateral({"import", (scratch / "held").string(), "--store", storeFolder});
    EXPECT_EQ(import.exitCode, 0) << import.err;

    EXPECT_TRUE(storeFiles(storeFolder) == before) << "the store changed";
    for (size_t i = 0; i < folders.size(); ++i) {
        EXPECT_TRUE(store::unitFolderIdentity(storeFolder, units.value()[i]) == folders[i])
            << store::unitName(units.value()[i]) << " was written again";
    }
}

} // namespace
} // namespace movra::zuv::collateraltest
