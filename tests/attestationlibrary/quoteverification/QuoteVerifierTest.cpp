// QuoteVerifier: the QE report data digest, the matching of the platform's TCB against the TCB
// levels, and how the QE identity's outcome combines with the TCB level.
#include "attestationlibrary/verifiers/QuoteVerifier.h"
#include "attestationlibrary/quoteverification/FixedEnclaveIdentity.h"
#include "attestationparsers/json/EnclaveIdentityParser.h"
#include "testpki/Collateral.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace movra::zuv::testpki;
using movra::zuv::kivo::EnclaveIdentity;
using movra::zuv::kivo::EnclaveIdentityParser;
using movra::zuv::kivo::EnclaveReportBody;
using movra::zuv::kivo::EnclaveReportVerifier;
using movra::zuv::kivo::PckCertificate;
using movra::zuv::kivo::qeReportDataHash;
using movra::zuv::kivo::Quote;
using movra::zuv::kivo::QuoteVerifier;
using movra::zuv::kivo::pckparser::CrlStore;
using movra::zuv::kivo::testing::FixedEnclaveIdentity;
using movra::zuv::tolm::parser::json::TcbInfo;

// Throws on failure because GoogleTest's ASSERT macros work only in functions that return void.
// The exception ends the test, so no test goes on with an empty quote.
Quote parseQuote(const Bytes& bytes)
{
    Quote quote;
    if (!quote.parse(bytes)) {
        throw std::runtime_error("the builder made a quote that does not parse");
    }
    return quote;
}

// ---- qeReportDataHash -------------------------------------------------------------------------------

TEST(QeReportDataHash, IsDigestOfAttestationKeyAndAuthenticationData)
{
    // No data, a few bytes, and 300 bytes. 300 is 0x012C, so its length is read correctly only if
    // both bytes of the length field count.
    const Bytes authenticationDataCases[] = {{}, {0x01, 0x02, 0x03}, Bytes(300, 0xA5)};
    for (const Bytes& authenticationData : authenticationDataCases) {
        SCOPED_TRACE(authenticationData.size());
        QuoteBuilder builder;
        builder.qeAuthData = authenticationData;
        // The expected input is put together from the builder's values and not from the parsed
        // quote, so a parsing error cannot cancel itself out. The order matters: the key comes
        // first, then the authentication data.
        Bytes expectedInput = builder.attestationKey.publicKeyRaw();
        expectedInput.insert(expectedInput.end(), authenticationData.begin(), authenticationData.end());

        EXPECT_EQ(qeReportDataHash(parseQuote(builder.build())), sha256(expectedInput));
    }
}

// ---- checkTcbLevel ----------------------------------------------------------------------------------

// A level whose components start with the given values; the remaining components repeat the last.
TcbLevelSpec level(std::initializer_list<uint32_t> leadingComponents, uint32_t pceSvn, std::string status)
{
    // {5, 1} becomes 5, 1, 1 and so on: all components are first set to the last value, then the
    // given ones are copied over the front. The list must not be empty, since its last element is
    // read, and must not be longer than the component array.
    TcbLevelSpec result = TcbLevelSpec::uniform(*(leadingComponents.end() - 1), pceSvn, std::move(status));
    std::copy(leadingComponents.begin(), leadingComponents.end(), result.components.begin());
    return result;
}

// A platform TCB in the same shorthand.
struct PlatformTcb {
    // At least one value is needed, because the last one fills the rest. {5, 0, 9} stands for 5,
    // 0, 9, 9 and so on.
    std::vector<int64_t> leadingComponents;
    int64_t pceSvn;
};

PlatformFields platformWith(const PlatformTcb& tcb)
{
    PlatformFields fields;
    // The fill has to come before the copy, which would otherwise be overwritten.
    fields.componentSvns.fill(*(tcb.leadingComponents.end() - 1));
    std::copy(tcb.leadingComponents.begin(), tcb.leadingComponents.end(), fields.componentSvns.begin());
    fields.pceSvn = tcb.pceSvn;
    return fields;
}

PckCertificate pckCertificateFor(const PlatformFields& fields)
{
    // The issuing CA is made on the first call and reused by every later one; only the PCK
    // certificate is new for each platform.
    static const IssuedCertificate issuer = CertificateBuilder::platformCa().selfSigned();
    const IssuedCertificate pck =
        CertificateBuilder::pckCertificate().platformExtension(PlatformExtensionBuilder(fields)).issuedBy(issuer);
    return PckCertificate(pck.pem);
}

TcbInfo tcbInfoWith(uint32_t version, std::vector<TcbLevelSpec> levels)
{
    // The levels go through the document text and the real parser, so the verifier sees them as it
    // would see those of a received document.
    TcbInfoBuilder builder(version);
    builder.levels = std::move(levels);
    return TcbInfo::parse(builder.build());
}

// One row is a list of levels, a platform in shorthand and the status the two must give together.
struct TcbLevelCase {
    const char* name;
    uint32_t tcbInfoVersion;
    std::vector<TcbLevelSpec> levels;
    PlatformTcb platform;
    Status expected;
};

void PrintTo(const TcbLevelCase& c, std::ostream* out)
{
    *out << c.name;
}

// These lists have to stand before the table, which copies them while it is initialised; within
// one source file that happens in the order of definition.
const std::vector<TcbLevelSpec> UNIFORM_LEVELS = {level({5}, 10, "UpToDate"), level({3}, 8, "OutOfDate")};
const std::vector<TcbLevelSpec> MIXED_LEVELS = {level({5, 1}, 1, "UpToDate"), level({4, 9}, 1, "OutOfDate")};

// A platform reaches a level only if every component and the PCE SVN are at least as high. {5, 0,
// 9} fails [5,1,1..] because 0 < 1 and fails [4,9,9..] because 0 < 9, so it is not supported,
// although its other components are high enough for both. In the Component16Counts row only the
// last component, 0 against 1, rules out the first level, and the second then gives "Revoked".
const TcbLevelCase TCB_LEVEL_CASES[] = {
    // Levels all 5 / PCE SVN 10 "UpToDate" and all 3 / PCE SVN 8 "OutOfDate".
    {"UniformPlatformAtFirstLevel", 2, UNIFORM_LEVELS, {{5}, 10}, STATUS_OK},
    {"UniformPlatformBetweenLevels", 2, UNIFORM_LEVELS, {{4}, 9}, STATUS_TCB_OUT_OF_DATE},
    {"UniformPlatformFailsFirstLevelOnPceSvn", 2, UNIFORM_LEVELS, {{5}, 9}, STATUS_TCB_OUT_OF_DATE},
    {"UniformPlatformBelowEveryLevel", 2, UNIFORM_LEVELS, {{2}, 9}, STATUS_TCB_NOT_SUPPORTED},
    {"UniformPlatformBelowEveryLevelOnPceSvn", 2, UNIFORM_LEVELS, {{5}, 7}, STATUS_TCB_NOT_SUPPORTED},
    {"LevelsInAscendingDocumentOrder", 2, {UNIFORM_LEVELS[1], UNIFORM_LEVELS[0]}, {{5}, 10}, STATUS_OK},

    // Levels [5,1,1..] / 1 "UpToDate" and [4,9,9..] / 1 "OutOfDate": each component on its own.
    {"MixedPlatformAboveFirstLevel", 2, MIXED_LEVELS, {{5, 2}, 1}, STATUS_OK},
    {"MixedPlatformAtSecondLevel", 2, MIXED_LEVELS, {{4, 9}, 1}, STATUS_TCB_OUT_OF_DATE},
    {"MixedPlatformBelowBothInComponent2", 2, MIXED_LEVELS, {{5, 0, 9}, 1}, STATUS_TCB_NOT_SUPPORTED},
    {"Component16Counts",
     2,
     {level({5, 1}, 1, "UpToDate"), level({4, 0}, 1, "Revoked")},
     {{5, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0}, 1},
     STATUS_TCB_REVOKED},

    // Component SVNs are unsigned bytes: 128 is above 127.
    {"ComponentsComparedUnsigned", 2, {level({127}, 0, "UpToDate")}, {{128}, 0}, STATUS_OK},

    // The status texts of a matching level.
    {"Revoked", 2, {level({1}, 1, "Revoked")}, {{1}, 1}, STATUS_TCB_REVOKED},
    {"ConfigurationNeeded", 2, {level({1}, 1, "ConfigurationNeeded")}, {{1}, 1}, STATUS_TCB_CONFIGURATION_NEEDED},
    {"OutOfDateConfigurationNeeded",
     2,
     {level({1}, 1, "OutOfDateConfigurationNeeded")},
     {{1}, 1},
     STATUS_TCB_OUT_OF_DATE_CONFIGURATION_NEEDED},
    {"Version1OutOfDate", 1, {level({1}, 1, "OutOfDate")}, {{1}, 1}, STATUS_TCB_OUT_OF_DATE},
    {"Version1ConfigurationNeeded",
     1,
     {level({1}, 1, "ConfigurationNeeded")},
     {{1}, 1},
     STATUS_TCB_CONFIGURATION_NEEDED},
};

class CheckTcbLevel : public ::testing::TestWithParam<TcbLevelCase> {};

TEST_P(CheckTcbLevel, FirstLevelThePlatformReachesDecides)
{
    const TcbLevelCase& c = GetParam();
    const TcbInfo tcbInfo = tcbInfoWith(c.tcbInfoVersion, c.levels);
    // The platform's values travel inside a certificate extension, so this also depends on the
    // certificate parser reading them back correctly.
    EXPECT_EQ(QuoteVerifier().checkTcbLevel(tcbInfo, pckCertificateFor(platformWith(c.platform))), c.expected);
}

INSTANTIATE_TEST_SUITE_P(QuoteVerifier, CheckTcbLevel, ::testing::ValuesIn(TCB_LEVEL_CASES),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// The levels of a version 2 document reported as version 1: the text that only version 2 knows
// is no longer recognised. (A version 1 document with that text does not parse at all.)
class TcbInfoReportedAsVersion1 : public TcbInfo {
public:
    // Takes a document already parsed as version 2, so the level keeps its status text while the
    // version reported from now on is 1.
    explicit TcbInfoReportedAsVersion1(TcbInfo info) : TcbInfo(std::move(info)) {}
    int32_t getVersion() const override { return TcbInfo::VERSION_1; }
};

TEST(QuoteVerifierCheckTcbLevel, Version1NeverGivesOutOfDateConfigurationNeeded)
{
    // The same level under version 2 gives STATUS_TCB_OUT_OF_DATE_CONFIGURATION_NEEDED in the
    // table above, so the reported version alone makes the difference.
    const TcbInfoReportedAsVersion1 tcbInfo(tcbInfoWith(2, {level({1}, 1, "OutOfDateConfigurationNeeded")}));
    EXPECT_EQ(QuoteVerifier().checkTcbLevel(tcbInfo, pckCertificateFor(platformWith({{1}, 1}))),
              STATUS_TCB_UNRECOGNIZED_STATUS);
}

// ---- verify: the outcome of the substituted enclave report verifier --------------------------------

// Answers every report with one status and counts the calls.
class FixedReportVerifier : public EnclaveReportVerifier {
public:
    explicit FixedReportVerifier(Status answer) : answer_(answer) {}
    // Ignores both arguments, which lets a test choose the QE outcome without building a report
    // that causes it.
    Status verify(const EnclaveIdentity&, const EnclaveReportBody&) const override
    {
        ++calls;
        return answer_;
    }
    // Mutable because verify() is const and still has to count.
    mutable int calls = 0;

private:
    Status answer_;
};

// The default collateral, parsed as the entry point parses it.
class QuoteVerifierWithCollateral : public ::testing::Test {
protected:
    // Parsing is done here and not in a constructor, because a failed ASSERT in SetUp() keeps the
    // test body from running on unparsed data.
    void SetUp() override
    {
        ASSERT_TRUE(quote.parse(collateral.quote));
        ASSERT_TRUE(pckCrl.parse(collateral.pckCrl));
    }

    // The tests vary only the identity and the report verifier; the other inputs stay those of the
    // default collateral. The identity is a plain pointer, so null can be passed for a missing
    // one.
    Status verifyWith(const EnclaveIdentity* identity, const EnclaveReportVerifier& reportVerifier) const
    {
        return QuoteVerifier().verify(quote, pckCertificate, pckCrl, tcbInfo, identity, reportVerifier);
    }

    // Must stay the first member: the certificate, the TCB info and the QE identity below are
    // initialised from it, and members are initialised in the order of their declaration.
    const Collateral collateral = makeCollateral();
    Quote quote;
    const PckCertificate pckCertificate{collateral.pki.pck.pem};
    CrlStore pckCrl;
    const TcbInfo tcbInfo = TcbInfo::parse(collateral.tcbInfo);
    const std::unique_ptr<EnclaveIdentity> qeIdentity = EnclaveIdentityParser().parse(collateral.qeIdentity);
};

TEST_F(QuoteVerifierWithCollateral, UsesTheGivenReportVerifierAndMapsItsOutcome)
{
    // The platform is up to date, so each row shows only the QE outcome.
    const struct {
        // Only three report outcomes keep a meaning of their own. Anything else becomes a QE
        // identity mismatch, even STATUS_TCB_OUT_OF_DATE in the last row, although the verifier
        // itself returns that status for an outdated ISV SVN.
        Status reportStatus;
        Status expected;
    } rows[] = {
        {STATUS_OK, STATUS_OK},
        {STATUS_ENCLAVE_REPORT_ISVSVN_OUT_OF_DATE, STATUS_TCB_OUT_OF_DATE},
        {STATUS_TCB_REVOKED, STATUS_TCB_REVOKED},
        {STATUS_ENCLAVE_REPORT_MISCSELECT_MISMATCH, STATUS_QE_IDENTITY_MISMATCH},
        {STATUS_ENCLAVE_REPORT_ATTRIBUTES_MISMATCH, STATUS_QE_IDENTITY_MISMATCH},
        {STATUS_ENCLAVE_REPORT_MRSIGNER_MISMATCH, STATUS_QE_IDENTITY_MISMATCH},
        {STATUS_ENCLAVE_REPORT_ISVPRODID_MISMATCH, STATUS_QE_IDENTITY_MISMATCH},
        {STATUS_TCB_OUT_OF_DATE, STATUS_QE_IDENTITY_MISMATCH},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.reportStatus);
        // A new verifier for each row, so its counter starts at 0 and the check for exactly one
        // call holds row by row.
        const FixedReportVerifier reportVerifier(row.reportStatus);
        EXPECT_EQ(verifyWith(qeIdentity.get(), reportVerifier), row.expected);
        EXPECT_EQ(reportVerifier.calls, 1);
    }
}

TEST_F(QuoteVerifierWithCollateral, IdentityNotReadCompletelyIsNotEvaluated)
{
    // It would answer STATUS_OK, so a verifier that did consult it would not arrive at the
    // expected status by accident.
    const FixedReportVerifier reportVerifier(STATUS_OK);
    FixedEnclaveIdentity incomplete;
    // The field values are still those of an acceptable identity; the status alone marks it as
    // unusable.
    incomplete.withStatus(STATUS_ENCLAVE_IDENTITY_INVALID);

    EXPECT_EQ(verifyWith(&incomplete, reportVerifier), STATUS_QE_IDENTITY_MISSING);
    EXPECT_EQ(verifyWith(nullptr, reportVerifier), STATUS_QE_IDENTITY_MISSING);
    // The counter covers both calls above: neither an incomplete identity nor a null one may reach
    // the report verifier.
    EXPECT_EQ(reportVerifier.calls, 0);
}

} // namespace
