// The store as its readers and writers use it: what goes in comes out whole, a refusal changes
// nothing, and the listing tells which units are current.
#include "StoreTestSupport.h"

#include "appraisal/collateral/UnitFiles.h"

#include <gtest/gtest.h>

namespace movra::zuv::collateraltest {
namespace {

using verifytest::ScratchFolder;

// Writes the set as a flat folder, the i-th text under the i-th name of COLLATERAL_FILE_NAMES.
// This is the form unitsFromCollateralFolder() reads, not the layout of a store.
void writeCollateralFolder(const testpki::Collateral& collateral, const std::filesystem::path& folder)
{
    std::filesystem::create_directories(folder);
    // Kept in a named variable because the items below are pointers to its texts.
    const host::Collateral texts = hostCollateral(collateral);
    const auto items = host::collateralItems(texts);
    for (size_t i = 0; i < items.size(); ++i) {
        verifytest::writeFile(folder / host::COLLATERAL_FILE_NAMES[i], *items[i]);
    }
}

// Takes one set the whole way: a flat folder, split into units, checked by addUnits() against the
// set's own trust, and put together again by a lookup.
TEST(CollateralStore, AnImportedFolderReadsBackAsTheSameSevenTextsFromTheDocumentedPlaces)
{
    const ScratchFolder scratch;
    const testpki::Collateral collateral = testpki::makeCollateral();
    writeCollateralFolder(collateral, scratch / "set");
    auto units = store::unitsFromCollateralFolder(scratch / "set");
    ASSERT_TRUE(units.ok()) << units.error().message;
    const store::CollateralStore collateralStore(scratch / "store");
    const auto added = store::addUnits(collateralStore, units.value(), trustFor(collateral));
    ASSERT_TRUE(added.ok()) << added.error().message;

    const auto read = collateralStore.collateralFor(defaultFmspc(), store::CaType::Platform);
    ASSERT_TRUE(read.ok()) << read.error().message;
    const host::Collateral expected = hostCollateral(collateral);
    const auto expectedItems = host::collateralItems(expected);
    const auto readItems = host::collateralItems(read.value());
    for (size_t i = 0; i < expectedItems.size(); ++i) {
        EXPECT_EQ(*readItems[i], *expectedItems[i]) << host::COLLATERAL_FILE_NAMES[i];
    }
    const auto files = snapshot(scratch / "store");
    // The paths are spelled out because the comparison above would still pass if writer and reader
    // moved to another layout together.
    for (const char* path :
         {"root-ca-crl/root_ca_crl.pem", "qe-identity/qe_identity.json", "qe-identity/qe_identity_issuer_chain.pem",
          "pck-crl/platform/pck_crl.pem", "pck-crl/platform/pck_crl_issuer_chain.pem",
          "tcb-info/00906EA10000/tcb_info.json", "tcb-info/00906EA10000/tcb_info_issuer_chain.pem"}) {
        EXPECT_TRUE(files.contains(path)) << path;
    }
}

TEST(CollateralStore, ARefusedUnitLeavesEveryUnitAsItWas)
{
    const ScratchFolder scratch;
    const testpki::Collateral good = testpki::makeCollateral();
    const store::CollateralStore collateralStore(scratch / "store");
    // The store starts with a complete set, so the refusal is tested against units that could be
    // overwritten.
    ASSERT_TRUE(store::addUnits(collateralStore, unitsOf(good), trustFor(good)).ok());
    const auto before = snapshot(scratch / "store");

    // A newer set under the same root whose root CA CRL, QE identity and PCK CRL verify, but whose
    // TCB information does not: none of its units may enter.
    testpki::CollateralSpec spec;
    // Sharing the root keeps trustFor(good) valid for the new set. With another root the earlier
    // units would fail as well, and the test would no longer show that one bad unit holds back
    // three that verify.
    spec.root = good.pki.rootCa;
    spec.editTcbInfo = [](testpki::TcbInfoBuilder& info) {
        info.options.signatureMode = testpki::SignatureMode::Wrong;
    };
    const testpki::Collateral bad = testpki::makeCollateral(spec);
    const auto added = store::addUnits(collateralStore, unitsOf(bad), trustFor(good));
    ASSERT_FALSE(added.ok());
    EXPECT_EQ(added.error().kind, store::StoreFailure::Refused);
    EXPECT_NE(added.error().message.find("unit tcb-info/00906EA10000 refused: the TCB information does not verify"),
              std::string::npos)
        << added.error().message;
    // Compares the whole store and not just the TCB information, so a unit written before the
    // refusal would be noticed.
    EXPECT_EQ(snapshot(scratch / "store"), before);
}

TEST(CollateralStore, AnOlderUnitIsRefusedAndAnIdenticalOneIsNotWrittenAgain)
{
    const ScratchFolder scratch;
    testpki::CollateralSpec evaluatedNine;
    // Nine is above the builder's default of 5, which the older set further down keeps; the
    // message there shows both numbers.
    evaluatedNine.editTcbInfo = [](testpki::TcbInfoBuilder& info) { info.tcbEvaluationDataNumber = 9; };
    const testpki::Collateral held = testpki::makeCollateral(evaluatedNine);
    const store::CollateralStore collateralStore(scratch / "store");
    ASSERT_TRUE(store::addUnits(collateralStore, unitsOf(held), trustFor(held)).ok());
    const auto before = snapshot(scratch / "store");
    // The folder identities are taken before the second import, because a unit written again with
    // the same texts could not be told by its texts.
    std::vector<std::optional<store::FolderIdentity>> folders;
    for (const store::Unit& unit : unitsOf(held)) {
        folders.push_back(store::unitFolderIdentity(scratch / "store", unit.id));
    }

    const auto again = store::addUnits(collateralStore, unitsOf(held), trustFor(held));
    ASSERT_TRUE(again.ok()) << again.error().message;
    EXPECT_TRUE(again.value().written.empty());
    // All four units must be reported as unchanged, so an identical import counts as a success and
    // not as a refusal.
    EXPECT_EQ(again.value().unchanged.size(), 4u);
    for (size_t i = 0; i < folders.size(); ++i) {
        // Needed before the comparison: two empty optionals compare equal, so a missing folder
        // would otherwise pass as one that was not written again.
        ASSERT_TRUE(folders[i].has_value());
        EXPECT_TRUE(store::unitFolderIdentity(scratch / "store", unitsOf(held)[i].id) == folders[i])
            << store::unitName(unitsOf(held)[i].id) << " was written again";
    }

    // A set under the same root that verifies whole, but whose TCB information was evaluated
    // earlier: none of its units may enter, not even those as new as the stored ones.
    testpki::CollateralSpec evaluatedFive;
    // Same root, so the set verifies under trustFor(held) and age is the one ground left for
    // refusing it. The evaluation number is not edited and stays 5.
    evaluatedFive.root = held.pki.rootCa;
    const testpki::Collateral older = testpki::makeCollateral(evaluatedFive);
    const auto refused = store::addUnits(collateralStore, unitsOf(older), trustFor(held));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind, store::StoreFailure::Refused);
    // The whole message is pinned. The offered number stands first and the stored one second,
    // hence 5 < 9.
    EXPECT_EQ(refused.error().message, "unit tcb-info/00906EA10000 refused: the TCB information is older than the one "
                                       "in the store: tcbEvaluationDataNumber 5 < 9");
    EXPECT_EQ(snapshot(scratch / "store"), before);
}

TEST(CollateralStore, ALookupOfAnAbsentUnitNamesIt)
{
    const ScratchFolder scratch;
    const testpki::Collateral collateral = testpki::makeCollateral();
    const store::CollateralStore collateralStore(scratch / "store");
    ASSERT_TRUE(store::addUnits(collateralStore, unitsOf(collateral), trustFor(collateral)).ok());
    store::Fmspc other = defaultFmspc();
    // Turns the FMSPC into 11906EA10000. Together with the other CA type the lookup lacks two
    // units, the processor PCK CRL and the TCB information.
    other[0] = 0x11;
    const auto read = collateralStore.collateralFor(other, store::CaType::Processor);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().kind, store::StoreFailure::UnitMissing);
    // Of the two absent units the message names the PCK CRL, which comes before the TCB
    // information in the order of a platform's units.
    EXPECT_EQ(read.error().message, "the store holds no unit pck-crl/processor");
}

TEST(CollateralStore, UnitsThatNeedARootCaCrlAreRefusedIntoAStoreWithoutOne)
{
    const ScratchFolder scratch;
    const testpki::Collateral collateral = testpki::makeCollateral();
    const store::CollateralStore collateralStore(scratch / "store");
    // Offers the TCB information alone to an empty store, so a root CA CRL is found neither in the
    // store nor among the offered units.
    const auto added = store::addUnits(collateralStore, {unitsOf(collateral)[3]}, trustFor(collateral));
    ASSERT_FALSE(added.ok());
    // The failure is UnitMissing and not Refused: the unit was not found bad, it could not be
    // checked.
    EXPECT_EQ(added.error().kind, store::StoreFailure::UnitMissing);
    EXPECT_NE(added.error().message.find("unit tcb-info/00906EA10000 cannot be checked"), std::string::npos);
    // Not even the folder for the kind may be left behind.
    EXPECT_FALSE(std::filesystem::exists(scratch / "store" / "tcb-info"));
}

// The store reads the documents' FMSPC and dates itself, when it imports a folder and when it lists
// its units: a document nested far deeper than any real one is then refused as naming no FMSPC, or
// listed without dates, and the store goes on.
TEST(CollateralStore, DocumentsNestedTwoHundredThousandDeepAreRefusedOrListedWithoutDates)
{
    // The brackets are balanced, so the depth is what makes the document unusable. The FMSPC
    // stands ahead of the nested part and is well formed, yet the import must still report that
    // none is named.
    const std::string deep = R"({"tcbInfo":{"fmspc":"00906EA10000","issueDate":)" + std::string(200'000, '[') +
                             std::string(200'000, ']') + "}}";
    const ScratchFolder scratch;
    const testpki::Collateral collateral = testpki::makeCollateral();
    writeCollateralFolder(collateral, scratch / "set");
    // Overwrites one file of an otherwise good folder, so the failure can come from this document
    // alone.
    verifytest::writeFile(scratch / "set" / "tcb_info.json", deep);
    const auto units = store::unitsFromCollateralFolder(scratch / "set");
    ASSERT_FALSE(units.ok());
    EXPECT_EQ(units.error().kind, store::StoreFailure::Malformed);
    EXPECT_NE(units.error().message.find("names no FMSPC"), std::string::npos) << units.error().message;

    const store::CollateralStore collateralStore(scratch / "store");
    ASSERT_TRUE(store::addUnits(collateralStore, unitsOf(collateral), trustFor(collateral)).ok());
    // The damage is written straight into the store's files, past addUnits(), after a good set has
    // gone in.
    verifytest::writeFile(scratch / "store" / "tcb-info" / "00906EA10000" / "tcb_info.json", deep);
    verifytest::writeFile(scratch / "store" / "qe-identity" / "qe_identity.json", deep);
    const auto listing = collateralStore.list(testpki::DEFAULT_CHECK_TIME);
    // The listing as a whole succeeds and still has four entries; a damaged unit carries its
    // problem in its own entry.
    ASSERT_TRUE(listing.ok()) << listing.error().message;
    ASSERT_EQ(listing.value().size(), 4u);
    // Entries follow the order of a platform's units, so 1 is the QE identity and 3 the TCB
    // information, the two files overwritten above.
    for (const size_t damaged : {1u, 3u}) {
        EXPECT_FALSE(listing.value()[damaged].dates.has_value()) << store::unitName(listing.value()[damaged].id);
        EXPECT_EQ(listing.value()[damaged].problem, "no readable dates");
    }
    // The two CRLs were not touched and must still be current at the default check time.
    for (const size_t intact : {0u, 2u}) {
        EXPECT_TRUE(listing.value()[intact].current) << store::unitName(listing.value()[intact].id);
    }
}

struct ListingCase {
    const char* name;
    int64_t date;
    std::vector<bool> current; // root CA CRL, QE identity, PCK CRL, TCB information
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ListingCase. Without it a failing row would be printed as raw bytes.
void PrintTo(const ListingCase& row, std::ostream* out)
{
    *out << row.name;
}

class StoreListing : public testing::TestWithParam<ListingCase> {};

// The same set is listed at three dates. A document is current from its issue date up to, but not
// including, its next update: one second before issue and exactly at the next update both give
// false. The CRLs are current at all three dates, so their columns stay true.
TEST_P(StoreListing, TellsWhichUnitsAreCurrentAtTheDate)
{
    const ScratchFolder scratch;
    const testpki::Collateral collateral = testpki::makeCollateral();
    const store::CollateralStore collateralStore(scratch / "store");
    ASSERT_TRUE(store::addUnits(collateralStore, unitsOf(collateral), trustFor(collateral)).ok());
    const auto listing = collateralStore.list(GetParam().date);
    ASSERT_TRUE(listing.ok());
    ASSERT_EQ(listing.value().size(), 4u);
    const std::vector<store::UnitId> order = store::unitsForPlatform(defaultFmspc(), store::CaType::Platform);
    for (size_t i = 0; i < order.size(); ++i) {
        EXPECT_TRUE(listing.value()[i].id == order[i]) << i;
        // Must be fatal, since the checks after the loop read the dates of entry 3 without asking
        // again.
        ASSERT_TRUE(listing.value()[i].dates.has_value()) << listing.value()[i].problem;
        EXPECT_EQ(listing.value()[i].current, GetParam().current[i]) << store::unitName(order[i]);
    }
    // Shows that the dates come from the document itself, beyond the yes or no of the current
    // flag.
    EXPECT_EQ(listing.value()[3].dates->issued, testpki::DEFAULT_DOCUMENT_ISSUE_DATE);
    EXPECT_EQ(listing.value()[3].dates->nextUpdate, testpki::DEFAULT_DOCUMENT_NEXT_UPDATE);
}

INSTANTIATE_TEST_SUITE_P(
    Dates, StoreListing,
    testing::Values(
        ListingCase{"AtTheDefaultCheckDate", testpki::DEFAULT_CHECK_TIME, {true, true, true, true}},
        ListingCase{"AtTheDocumentsNextUpdate", testpki::DEFAULT_DOCUMENT_NEXT_UPDATE, {true, false, true, false}},
        ListingCase{
            "BeforeTheDocumentsAreIssued", testpki::DEFAULT_DOCUMENT_ISSUE_DATE - 1, {true, false, true, false}}),
    [](const testing::TestParamInfo<ListingCase>& row) { return std::string(row.param.name); });

} // namespace
} // namespace movra::zuv::collateraltest
