// The C++ host API over the build's verification enclave: opening, moving, and the three calls.
#include "HostTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <type_traits>

namespace movra::zuv::verifytest {
namespace {

using host::Enclave;
using host::ErrorKind;

// Exercises the C++ enclave wrapper from the outside: failed opens, the state a move leaves
// behind, and the calls for supplemental size, platform facts and quote verification. The open and
// move tests load their own image, while the others share the enclave that sharedEnclave() opens
// on first use. Most of those build a quote and its collateral under the sample root and hand both
// over. A quote the enclave refuses comes back from verifyQuote as an ok() value with a result
// code, but fmspcAndCaType turns the enclave's error into an error value.
static_assert(!std::is_copy_constructible_v<Enclave> && !std::is_copy_assignable_v<Enclave>);
// If a move could throw, it would be unclear afterwards which object holds the enclave, so losing
// noexcept is a compile error here.
static_assert(std::is_nothrow_move_constructible_v<Enclave> && std::is_nothrow_move_assignable_v<Enclave>);

TEST(Enclave, OpeningAMissingImageIsAnErrorValue)
{
    const auto opened = Enclave::open("/nonexistent/zuv/image.so");
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error().kind, ErrorKind::ImageNotLoaded);
    // The kind is the broad group and the code keeps the exact host status. A missing file and a
    // file of the wrong format share ImageNotLoaded, so only the code tells them apart.
    EXPECT_EQ(opened.error().code, static_cast<uint32_t>(JARN_HOST_ERROR_IMAGE_UNREADABLE));
    EXPECT_NE(opened.error().message.find("JARN_HOST_ERROR_IMAGE_UNREADABLE"), std::string::npos);
}

TEST(Enclave, OpeningAFileThatIsNoImageIsAnErrorValue)
{
    // The PEM file exists and can be read, so opening gets past the unreadable-image error and has
    // to fail on the content.
    const auto opened = Enclave::open(ZUV_SAMPLE_DIR "/trusted_root_ca.pem");
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error().kind, ErrorKind::ImageNotLoaded);
    EXPECT_EQ(opened.error().code, static_cast<uint32_t>(JARN_HOST_ERROR_NOT_AN_IMAGE));
}

TEST(Enclave, AMovedEnclaveWorksAndTheMovedFromOneRefusesCalls)
{
    // Not const, because the enclave is moved out of the result below. A const result would offer
    // only a copy, which Enclave does not have.
    auto opened = Enclave::open(ZUV_VERIFICATION_ENCLAVE_PATH);
    ASSERT_TRUE(opened.ok()) << opened.error().message;
    Enclave first = std::move(opened).value();
    Enclave second = std::move(first);
    EXPECT_EQ(second.imagePath(), ZUV_VERIFICATION_ENCLAVE_PATH);

    const auto size = second.supplementalDataSize();
    ASSERT_TRUE(size.ok());
    EXPECT_EQ(size.value(), JARN_SUPPLEMENTAL_DATA_SIZE);

    // The moved-from object must notice that it holds no enclave and answer with an error value,
    // without attempting the call.
    const auto refused = first.supplementalDataSize(); // NOLINT(bugprone-use-after-move): the case under test
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind, ErrorKind::InvalidArgument);

    auto another = Enclave::open(ZUV_VERIFICATION_ENCLAVE_PATH);
    ASSERT_TRUE(another.ok());
    first = std::move(another).value(); // move-assigning into a moved-from enclave opens it again
    EXPECT_TRUE(first.supplementalDataSize().ok());
}

TEST(Enclave, FmspcAndCaTypeOfEitherIssuer)
{
    struct Case {
        const char* name;
        testpki::PckIssuer issuer;
        const char* caType;
    };
    const Case cases[] = {
        {"platform CA", testpki::PckIssuer::PlatformCa, "platform"},
        {"processor CA", testpki::PckIssuer::ProcessorCa, "processor"},
    };
    for (const Case& c : cases) {
        testpki::CollateralSpec wanted;
        wanted.pki.pckIssuer = c.issuer;
        // Both rows use the same FMSPC, so a difference between the answers can only come from the
        // issuer.
        wanted.platform.fmspc = {0x00, 0x90, 0x6E, 0xA1, 0x12, 0x34};
        const testpki::Collateral made = collateralUnderSampleRoot(wanted);
        const auto answer = sharedEnclave().fmspcAndCaType(made.quote);
        ASSERT_TRUE(answer.ok()) << c.name << ": " << answer.error().message;
        EXPECT_EQ(answer.value().caType, c.caType) << c.name;
        // The extra parentheses keep the commas of the array type and its values from splitting
        // the macro's arguments.
        EXPECT_EQ(answer.value().fmspc, (std::array<uint8_t, 6>{0x00, 0x90, 0x6E, 0xA1, 0x12, 0x34})) << c.name;
    }
}

TEST(Enclave, FmspcOfAShortQuoteIsTheEnclavesError)
{
    // 100 bytes end well before the signature length field at offset 432, so no parser can reach
    // the certification data.
    const std::vector<uint8_t> shortQuote(100, 0x03);
    const auto answer = sharedEnclave().fmspcAndCaType(shortQuote);
    ASSERT_FALSE(answer.ok());
    // EnclaveFailed, not InvalidArgument, shows that the host passes the short quote on and the
    // enclave itself refuses it.
    EXPECT_EQ(answer.error().kind, ErrorKind::EnclaveFailed);
    EXPECT_EQ(answer.error().code, static_cast<uint32_t>(JARN_ERR_INVALID_PARAMETER));
}

// One row of the verification table: change edits a default spec before the collateral is made,
// and result and verdict are what the enclave must then answer.
struct VerifyCase {
    const char* name;
    std::function<void(testpki::CollateralSpec&)> change;
    uint32_t result;
    uint32_t verdict;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in place of the raw
// bytes of the struct.
void PrintTo(const VerifyCase& c, std::ostream* out)
{
    *out << c.name;
}

class VerifyQuote : public ::testing::TestWithParam<VerifyCase> {};

TEST_P(VerifyQuote, GivesTheEnclavesResultAndVerdict)
{
    testpki::CollateralSpec wanted;
    GetParam().change(wanted);
    const testpki::Collateral made = collateralUnderSampleRoot(wanted);
    const auto verification = sharedEnclave().verifyQuote(made.quote, hostCollateral(made), optionsAt());
    ASSERT_TRUE(verification.ok()) << verification.error().message;
    EXPECT_EQ(verification.value().result, GetParam().result);
    EXPECT_EQ(verification.value().verdict, GetParam().verdict);
    // The supplemental record must be there exactly when the result is JARN_SUCCESS. An
    // out-of-date platform still gets one, a revoked certificate does not.
    EXPECT_EQ(verification.value().supplemental.has_value(), GetParam().result == JARN_SUCCESS);
    // optionsAt() asks for no report, so none may appear.
    EXPECT_FALSE(verification.value().verifierReport.has_value());
}

// The row names become part of the test names, so they must be unique and hold only letters and
// digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, VerifyQuote,
    ::testing::Values(VerifyCase{"UpToDate", [](testpki::CollateralSpec&) {}, JARN_SUCCESS, JARN_VERDICT_OK},
                      VerifyCase{"OutOfDate",
                                 [](testpki::CollateralSpec& wanted) {
                                     // Only the first TCB level is changed, which is enough to
                                     // move the verdict of the default platform. The result stays
                                     // JARN_SUCCESS, because an outdated platform is a verdict and
                                     // not a failed verification.
                                     wanted.editTcbInfo = [](testpki::TcbInfoBuilder& tcbInfo) {
                                         tcbInfo.levels.front().status = "OutOfDate";
                                     };
                                 },
                                 JARN_SUCCESS, JARN_VERDICT_OUT_OF_DATE},
                      VerifyCase{"RevokedPck", [](testpki::CollateralSpec& wanted) { wanted.revokePck = true; },
                                 JARN_ERR_CERT_REVOKED, JARN_VERDICT_UNSPECIFIED}),
    [](const ::testing::TestParamInfo<VerifyCase>& param) { return std::string(param.param.name); });

TEST(Enclave, SupplementalDataOfTheDefaultPlatformIsDecoded)
{
    const testpki::Collateral made = collateralUnderSampleRoot();
    const auto verification = sharedEnclave().verifyQuote(made.quote, hostCollateral(made), optionsAt());
    ASSERT_TRUE(verification.ok());
    ASSERT_TRUE(verification.value().supplemental.has_value());
    const host::SupplementalFacts& facts = verification.value().supplemental->facts;
    // A default PlatformFields gives the expected values, as the collateral above is made from a
    // default spec too.
    const testpki::PlatformFields platform;
    EXPECT_EQ(facts.version, JARN_SUPPLEMENTAL_DATA_VERSION);
    EXPECT_EQ(facts.pceSvn, platform.pceSvn);
    // The form of std::equal with both end iterators also fails when the lengths differ.
    EXPECT_TRUE(std::equal(facts.ppid.begin(), facts.ppid.end(), platform.ppid.begin(), platform.ppid.end()));
    EXPECT_TRUE(std::equal(facts.cpuSvn.begin(), facts.cpuSvn.end(), platform.cpuSvn.begin(), platform.cpuSvn.end()));
    // The facts handed out must equal a fresh decoding of the raw record beside them, so the two
    // views cannot drift apart.
    EXPECT_EQ(facts, host::decodeSupplemental(verification.value().supplemental->bytes));
    EXPECT_EQ(verification.value().expirationStatus, 0u);
}

TEST(Enclave, CollateralFromAFolderVerifiesLikeCollateralFromMemory)
{
    const auto quote = host::readFileBytes(ZUV_SAMPLE_DIR "/quote.bin");
    ASSERT_TRUE(quote.ok());
    const auto verification =
        sharedEnclave().verifyQuote(quote.value(), std::filesystem::path(ZUV_SAMPLE_DIR "/collateral"), optionsAt());
    ASSERT_TRUE(verification.ok()) << verification.error().message;
    EXPECT_EQ(verification.value().result, static_cast<uint32_t>(JARN_SUCCESS));
    EXPECT_EQ(verification.value().verdict, static_cast<uint32_t>(JARN_VERDICT_OK));
}

TEST(Enclave, ACollateralTextHoldingANulIsRefusedBeforeTheCall)
{
    const testpki::Collateral made = collateralUnderSampleRoot();
    host::Collateral collateral = hostCollateral(made);
    // One NUL at index 10 would end the text after ten characters for a reader of C strings,
    // though the string's size still counts everything behind it.
    collateral.pckCrl.insert(10, 1, '\0');
    const auto verification = sharedEnclave().verifyQuote(made.quote, collateral, optionsAt());
    ASSERT_FALSE(verification.ok());
    EXPECT_EQ(verification.error().kind, ErrorKind::TextHoldsNul);
    // The message names the part by its file name even though this collateral came from memory.
    EXPECT_NE(verification.error().message.find("pck_crl.pem"), std::string::npos);
}

TEST(Enclave, ACheckDateOfZeroIsTheEnclavesInvalidParameter)
{
    const testpki::Collateral made = collateralUnderSampleRoot();
    // The host does not refuse a zero date itself. The call goes through, so verification is ok(),
    // and the refusal stands in the result code with completed() false.
    const auto verification = sharedEnclave().verifyQuote(made.quote, hostCollateral(made), optionsAt(0));
    ASSERT_TRUE(verification.ok());
    EXPECT_EQ(verification.value().result, static_cast<uint32_t>(JARN_ERR_INVALID_PARAMETER));
    EXPECT_FALSE(verification.value().completed());
    EXPECT_FALSE(verification.value().supplemental.has_value());
}

} // namespace
} // namespace movra::zuv::verifytest
