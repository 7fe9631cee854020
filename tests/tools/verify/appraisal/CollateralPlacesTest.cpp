// Where a diagnosis note says a collateral item came from: the file of a folder, the member of a
// JSON bundle, or the file and unit of a store, which is named without the store's folder.
#include "appraisal/diagnosis/Diagnosis.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <functional>

namespace movra::zuv::appraisal::diagnosis {
namespace {

// The values are the item numbers handed to placeOf, from 0 for PckCrlIssuerChain to 6 for
// QeIdentity, so the order must stay the one placeOf uses. The enum is unscoped so that its names
// convert to size_t in the table.
enum Item : size_t {
    PckCrlIssuerChain,
    RootCaCrl,
    PckCrl,
    TcbInfoIssuerChain,
    TcbInfo,
    QeIdentityIssuerChain,
    QeIdentity
};

// The source is a function because the scratch folder exists only while a test runs, after the
// table has been made.
struct PlaceCase {
    const char* name;
    std::function<CollateralPlaces(const std::filesystem::path& scratch)> source;
    size_t item;
    std::string expected; // "@" stands for the scratch folder
};

void PrintTo(const PlaceCase& row, std::ostream* out)
{
    *out << row.name;
}

CollateralPlaces folder(const std::filesystem::path& scratch)
{
    return CollateralPlaces::folderOrBundle(scratch);
}

// The file has to exist before the call, since a path with nothing behind it is taken for a
// folder, as the MissingFolderIsAFolder row shows. An empty object will do: only the place is
// named.
CollateralPlaces bundle(const std::filesystem::path& scratch)
{
    verifytest::writeFile(scratch / "set.json", std::string_view("{}"));
    return CollateralPlaces::folderOrBundle(scratch / "set.json");
}

// The six bytes come back as the hex name of the TCB unit, 00906EA10000, while the CA type picks
// the unit of the PCK CRL.
CollateralPlaces storeUnits(std::string caType)
{
    return CollateralPlaces::storeUnits(host::FmspcAndCaType{{0x00, 0x90, 0x6E, 0xA1, 0x00, 0x00}, std::move(caType)});
}

class CollateralPlace : public testing::TestWithParam<PlaceCase> {};

TEST_P(CollateralPlace, NamesWhatTheUserCanActOn)
{
    // Declared first so that the folder is there while the source runs and is asked for a place.
    const verifytest::ScratchFolder scratch;
    std::string expected = GetParam().expected;
    // Only the first "@" is replaced, which is enough for one path; the rows for the store and for
    // texts in memory have none.
    if (const size_t at = expected.find('@'); at != std::string::npos) {
        expected.replace(at, 1, scratch.path().string());
    }
    EXPECT_EQ(GetParam().source(scratch.path()).placeOf(GetParam().item), expected);
}

// The store rows name a file and its unit without a path. With a CA type that is neither platform
// nor processor no PCK CRL unit can be named, so the text ends at the store.
INSTANTIATE_TEST_SUITE_P(
    Rows, CollateralPlace,
    testing::Values(PlaceCase{"FolderFile", folder, TcbInfo, "@/tcb_info.json"},
                    PlaceCase{"MissingFolderIsAFolder", [](const auto& s) { return folder(s / "none"); }, PckCrl,
                              "@/none/pck_crl.pem"},
                    PlaceCase{"BundleMember", bundle, TcbInfoIssuerChain,
                              "@/set.json, member \"tcb_info_issuer_chain\""},
                    PlaceCase{"TextsInMemory", [](const auto&) { return CollateralPlaces::inMemory(); }, QeIdentity,
                              "qe_identity, as given in memory"},
                    PlaceCase{"StoreTcbInfoUnit", [](const auto&) { return storeUnits("platform"); }, TcbInfo,
                              "tcb_info.json of the store unit tcb-info/00906EA10000"},
                    PlaceCase{"StorePckCrlUnitOfItsCaType", [](const auto&) { return storeUnits("processor"); },
                              PckCrlIssuerChain, "pck_crl_issuer_chain.pem of the store unit pck-crl/processor"},
                    PlaceCase{"StoreRootCaCrlUnit", [](const auto&) { return storeUnits("platform"); }, RootCaCrl,
                              "root_ca_crl.pem of the store unit root-ca-crl"},
                    PlaceCase{"StoreQeIdentityUnit", [](const auto&) { return storeUnits("platform"); }, QeIdentity,
                              "qe_identity.json of the store unit qe-identity"},
                    PlaceCase{"StoreOfAnUnknownCaType", [](const auto&) { return storeUnits("other"); }, PckCrl,
                              "pck_crl.pem of the store"}),
    [](const testing::TestParamInfo<PlaceCase>& row) { return std::string(row.param.name); });

} // namespace
} // namespace movra::zuv::appraisal::diagnosis
