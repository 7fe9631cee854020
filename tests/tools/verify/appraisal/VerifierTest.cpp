// The one appraisal entry: the same quote and collateral give the same decision from every kind of
// source, a failed verification is diagnosed with the places its source names, and what cannot be
// had is refused at the stage that failed, with the platform once a store lookup read it.
#include "zuv/appraisal/Verifier.hpp"
#include "appraisal/collateral/CollateralCache.h"
#include "appraisal/collateral/StoreLayout.h"
#include "appraisal/collateral/Unit.h"
#include "appraisal/collateral/UnitFiles.h"
#include "host/HostTestSupport.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <functional>

namespace movra::zuv::verifytest {
namespace {

using appraisal::AppraisalError;
using appraisal::CollateralSource;
namespace store = movra::zuv::collateral;

// The store units have to be filed under the platform that the sample quote names, or the store
// rows below would find nothing. Both take it from the default PlatformFields, so a changed
// default moves them together.
store::Fmspc defaultFmspc()
{
    store::Fmspc fmspc{};
    const testpki::Bytes bytes = testpki::PlatformFields{}.fmspc;
    // copy_n reads exactly fmspc.size() bytes and checks nothing, so the generated field must be
    // at least that long.
    std::copy_n(bytes.begin(), fmspc.size(), fmspc.begin());
    return fmspc;
}

// Items and file names are paired by index alone, so collateralItems and COLLATERAL_FILE_NAMES
// must keep the same order; a swap would put a text into the wrong file without any error here.
void writeFolder(const std::filesystem::path& folder, const host::Collateral& texts)
{
    std::filesystem::create_directories(folder);
    const auto items = host::collateralItems(texts);
    for (size_t i = 0; i < items.size(); ++i) {
        writeFile(folder / host::COLLATERAL_FILE_NAMES[i], *items[i]);
    }
}

// Puts the same items into one JSON object, each as a string member. As in writeFolder, the key is
// found by index, here in COLLATERAL_BUNDLE_NAMES.
void writeBundle(const std::filesystem::path& file, const host::Collateral& texts)
{
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.StartObject();
    const auto items = host::collateralItems(texts);
    for (size_t i = 0; i < items.size(); ++i) {
        writer.Key(host::COLLATERAL_BUNDLE_NAMES[i]);
        // The length is passed explicitly, so the text is not cut at a NUL byte.
        writer.String(items[i]->data(), static_cast<rapidjson::SizeType>(items[i]->size()));
    }
    writer.EndObject();
    writeFile(file, std::string_view(buffer.GetString(), buffer.GetSize()));
}

// Writes each unit that unitsForPlatform lists for the sample platform. A failed write throws,
// which stops the construction of Sets instead of leaving a half-filled store for the tests to
// stumble over.
void writeStore(const std::filesystem::path& folder, const host::Collateral& texts)
{
    std::filesystem::create_directories(folder);
    // The CA type has to be the one the sample quote carries; the refusal test below expects it
    // back as "platform".
    for (const store::UnitId& id : store::unitsForPlatform(defaultFmspc(), store::CaType::Platform)) {
        if (!store::writeUnit(folder, store::unitFromCollateral(id, texts)).ok()) {
            throw std::runtime_error("the store unit could not be written");
        }
    }
}

// A good set and one whose TCB information is not JSON, in every form a source reads.
struct Sets {
    // Declared first because the initializer of cache uses it. Members are destroyed in reverse
    // order, so the cache also goes before the scratch folder does.
    ScratchFolder scratch;
    std::vector<uint8_t> quote;
    host::Collateral good;
    host::Collateral broken;
    // Initializers run before the constructor body, so the cache is given this path before
    // writeStore has created the folder.
    store::CollateralCache cache{scratch / "store"};

    Sets()
    {
        // Quote and collateral come from one generated set and belong together; taking them from
        // separate calls could break the match that the accepted rows rely on.
        const testpki::Collateral made = collateralUnderSampleRoot();
        quote = made.quote;
        good = hostCollateral(made);
        broken = good;
        // Only this item differs from the good set, so the other items can still be compared with
        // the good ones after a failed verification.
        broken.tcbInfo = "not json";
        writeFolder(scratch / "good", good);
        writeFolder(scratch / "broken", broken);
        writeBundle(scratch / "good.json", good);
        writeBundle(scratch / "broken.json", broken);
        writeStore(scratch / "store", good);
        // A store folder that exists but holds no units, as opposed to the path "none", which is
        // never created: the two are refused with different error kinds.
        std::filesystem::create_directories(scratch / "empty-store");
    }

    // Opens the enclave on the first call and keeps it for the whole program. If opening throws,
    // the static stays uninitialized and the next call tries again, so each test that needs it
    // reports the failure.
    const appraisal::Verifier& verifier() const
    {
        static const appraisal::Verifier shared = [] {
            auto opened = appraisal::Verifier::open(ZUV_VERIFICATION_ENCLAVE_PATH);
            if (!opened.ok()) {
                throw std::runtime_error(opened.error().message);
            }
            return std::move(opened).value();
        }();
        return shared;
    }
};

// Built on the first call, which a test body makes, and then shared by all tests here. They must
// therefore leave the folders and texts as they found them.
Sets& sets()
{
    static Sets shared;
    return shared;
}

// A fixed check date keeps the outcome independent of the day on which the tests run.
appraisal::AppraisalOptions optionsAtTheSetsDate()
{
    appraisal::AppraisalOptions options;
    options.checkDate = testpki::DEFAULT_CHECK_TIME;
    return options;
}

// The source is a function and not a ready value because rows are made when tests are registered,
// before the scratch folder and its sets exist.
struct SourceCase {
    const char* name;
    std::function<CollateralSource(Sets&)> source;
    bool accepted;
    std::string tcbInfoPlace; // the diagnosis note's file for tcbInfo ("@": the scratch folder); empty: no note
};

// GoogleTest finds this overload by argument-dependent lookup and prints the row's name in failure
// messages instead of the bytes of the struct.
void PrintTo(const SourceCase& row, std::ostream* out)
{
    *out << row.name;
}

class AppraiseFrom : public testing::TestWithParam<SourceCase> {};

// A failed verification is still an ok() result: the decision says no and the diagnosis explains
// it. Only a run that could not reach a decision is an error, and those are the rows of
// AppraiseRefuses.
TEST_P(AppraiseFrom, GivesTheDecisionAndNamesWhereTheItemsCameFrom)
{
    Sets& in = sets();
    const auto appraised =
        in.verifier().appraise(in.quote, GetParam().source(in), appraisal::AppraisalPolicy{}, optionsAtTheSetsDate());
    ASSERT_TRUE(appraised.ok()) << appraised.error().error.message;
    const appraisal::Appraisal& result = appraised.value();
    EXPECT_EQ(result.decision.accepted, GetParam().accepted);
    // Holds for the broken rows too, since the broken set keeps the good QE identity.
    EXPECT_EQ(result.collateral.qeIdentity, in.good.qeIdentity);
    if (GetParam().tcbInfoPlace.empty()) {
        EXPECT_TRUE(result.diagnosis.empty());
        return;
    }
    // The scratch path is not known when the rows are written, so "@" stands in for it:
    // "@/broken/tcb_info.json" becomes the scratch path followed by "/broken/tcb_info.json". The
    // in-memory row has no "@" and is compared as it is.
    std::string place = GetParam().tcbInfoPlace;
    if (const size_t at = place.find('@'); at != std::string::npos) {
        place.replace(at, 1, in.scratch.path().string());
    }
    const auto note = std::find_if(result.diagnosis.begin(), result.diagnosis.end(),
                                   [](const appraisal::DiagnosisNote& n) { return n.item == "tcbInfo"; });
    // Has to be fatal, because the next line dereferences the iterator.
    ASSERT_NE(note, result.diagnosis.end());
    EXPECT_EQ(note->file, place);
}

// The rows read beforehand go through loaded() and must still name the file the text came from,
// not memory.
INSTANTIATE_TEST_SUITE_P(
    Rows, AppraiseFrom,
    testing::Values(
        SourceCase{"AFolder", [](Sets& in) { return CollateralSource::folderOrBundle(in.scratch / "good"); }, true, ""},
        SourceCase{"AFolderReadBeforehand",
                   [](Sets& in) { return CollateralSource::folderOrBundle(in.scratch / "good").loaded().value(); },
                   true, ""},
        SourceCase{"ABundle", [](Sets& in) { return CollateralSource::folderOrBundle(in.scratch / "good.json"); }, true,
                   ""},
        SourceCase{"TextsInMemory", [](Sets& in) { return CollateralSource::texts(in.good); }, true, ""},
        SourceCase{"AStore", [](Sets& in) { return CollateralSource::store(in.scratch / "store"); }, true, ""},
        SourceCase{"AStoresCache",
                   [](Sets& in) {
                       // The platform lookup is passed on as the result it is, without checking
                       // for an error first; a refusal row below passes an error in the same
                       // place.
                       return CollateralSource::storeCache(in.cache, in.verifier().enclave().fmspcAndCaType(in.quote));
                   },
                   true, ""},
        SourceCase{"ABrokenFolder", [](Sets& in) { return CollateralSource::folderOrBundle(in.scratch / "broken"); },
                   false, "@/broken/tcb_info.json"},
        SourceCase{"ABrokenFolderReadBeforehand",
                   [](Sets& in) { return CollateralSource::folderOrBundle(in.scratch / "broken").loaded().value(); },
                   false, "@/broken/tcb_info.json"},
        SourceCase{"ABrokenBundle",
                   [](Sets& in) { return CollateralSource::folderOrBundle(in.scratch / "broken.json"); }, false,
                   "@/broken.json, member \"tcb_info\""},
        SourceCase{"BrokenTextsInMemory", [](Sets& in) { return CollateralSource::texts(in.broken); }, false,
                   "tcb_info, as given in memory"}),
    [](const testing::TestParamInfo<SourceCase>& param) { return std::string(param.param.name); });

// Stage and kind are checked separately, since one stage can fail for several reasons: the three
// collateral rows use two kinds.
struct RefusalCase {
    const char* name;
    std::function<CollateralSource(Sets&)> source;
    AppraisalError::Stage stage;
    host::ErrorKind kind;
    bool namesThePlatform;
};

void PrintTo(const RefusalCase& row, std::ostream* out)
{
    *out << row.name;
}

class AppraiseRefuses : public testing::TestWithParam<RefusalCase> {};

// Each row must yield an error and no decision, unlike the broken sets above, which yield a
// negative decision.
TEST_P(AppraiseRefuses, SaysAtWhichStageAndForWhichPlatform)
{
    Sets& in = sets();
    const auto appraised =
        in.verifier().appraise(in.quote, GetParam().source(in), appraisal::AppraisalPolicy{}, optionsAtTheSetsDate());
    ASSERT_FALSE(appraised.ok());
    const AppraisalError& refusal = appraised.error();
    EXPECT_EQ(refusal.stage, GetParam().stage);
    EXPECT_EQ(refusal.error.kind, GetParam().kind) << refusal.error.message;
    EXPECT_EQ(refusal.platform.has_value(), GetParam().namesThePlatform);
    // Rows that expect no platform end here; dereferencing an empty optional would be undefined.
    if (refusal.platform) {
        EXPECT_EQ(refusal.platform->caType, "platform");
    }
}

// The path "none" appears twice on purpose. As a folder it is FileMissing without a platform; as a
// store it is FileUnreadable with one, because the quote's platform was read for the lookup.
INSTANTIATE_TEST_SUITE_P(
    Rows, AppraiseRefuses,
    testing::Values(RefusalCase{"AMissingFolder",
                                [](Sets& in) { return CollateralSource::folderOrBundle(in.scratch / "none"); },
                                AppraisalError::Stage::Collateral, host::ErrorKind::FileMissing, false},
                    RefusalCase{"AStoreWithoutTheQuotesUnits",
                                [](Sets& in) { return CollateralSource::store(in.scratch / "empty-store"); },
                                AppraisalError::Stage::Collateral, host::ErrorKind::FileMissing, true},
                    RefusalCase{"NoStoreAtAll", [](Sets& in) { return CollateralSource::store(in.scratch / "none"); },
                                AppraisalError::Stage::Collateral, host::ErrorKind::FileUnreadable, true},
                    RefusalCase{"AStoresCacheForAQuoteTheEnclaveCouldNotRead",
                                [](Sets& in) {
                                    // The cache itself is good, so the refusal can come only from
                                    // the error handed in instead of a platform.
                                    return CollateralSource::storeCache(
                                        in.cache,
                                        host::Error{host::ErrorKind::EnclaveFailed, 1, "the quote cannot be read"});
                                },
                                AppraisalError::Stage::Platform, host::ErrorKind::EnclaveFailed, false}),
    [](const testing::TestParamInfo<RefusalCase>& param) { return std::string(param.param.name); });

// Uses the broken folder because an accepted quote has no diagnosis, and the last check needs
// notes to look at.
TEST(Appraise, EchoesTheNonceAndNamesTheTrustAnchorAsAsked)
{
    Sets& in = sets();
    appraisal::AppraisalOptions options = optionsAtTheSetsDate();
    options.nonce = "n-1";
    options.trustAnchorName = "the service's trust anchor file";
    const auto appraised = in.verifier().appraise(in.quote, CollateralSource::folderOrBundle(in.scratch / "broken"),
                                                  appraisal::AppraisalPolicy{}, options);
    ASSERT_TRUE(appraised.ok()) << appraised.error().error.message;
    EXPECT_EQ(appraised.value().nonce, "n-1");
    EXPECT_EQ(appraised.value().trustAnchor.file, "the service's trust anchor file");
    EXPECT_TRUE(appraised.value().trustAnchor.known);
    // The diagnosis still reads the real file: it checks the collateral, it has no note on the anchor.
    ASSERT_FALSE(appraised.value().diagnosis.empty());
    // The assertion before this loop keeps it from passing on an empty diagnosis.
    for (const appraisal::DiagnosisNote& note : appraised.value().diagnosis) {
        EXPECT_NE(note.item, "trustAnchor");
    }
}

} // namespace
} // namespace movra::zuv::verifytest
