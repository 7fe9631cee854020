// The decision over real enclave outputs: sets made with the test PKI builder under the image's
// root, verified by the build's enclave, then appraised under a policy.
#include "zuv/appraisal/Decision.hpp"
#include "host/HostTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace movra::zuv::verifytest {
namespace {

using appraisal::AppraisalPolicy;
using appraisal::DecisionClass;

// 2020-06-01, before every certificate of the default set was issued.
constexpr int64_t BEFORE_ISSUE = 1'590'969'600;
// 2035-01-01, after the documents' next update and the CRLs' but inside the certificates' windows.
constexpr int64_t AFTER_DOCUMENTS_EXPIRE = 2'051'222'400;

// The attested enclave of every set below.
void attestedEnclave(testpki::QuoteBuilder& quote)
{
    // Each fill byte repeated 32 times gives the 64 equal hex digits of MR_ENCLAVE and MR_SIGNER
    // below; the two must be changed together.
    quote.body.mrEnclave.fill(0x11);
    quote.body.mrSigner.fill(0x22);
    quote.body.isvProdId = 4;
    // The minimum is inclusive: minIsvSvn 7 accepts this quote and 8 refuses it.
    quote.body.isvSvn = 7;
    // Two bits set, to tell masked and unmasked policies apart. Under 00000001/00000001 only the
    // low bit counts, 5 & 1 = 1, and the quote matches. Without a mask the policy compares all 32
    // bits, and 00000001 is not 00000005.
    quote.body.miscSelect = 0x00000005;
    // Eight bytes of flags, then eight of XFRM, written in hex as
    // 07000000000000000300000000000000. A mask of 07 in the first byte hides the 03, so the policy
    // of EveryMemberMatches holds. A mask of 02 with the value 00 fails, because 07 & 02 = 02.
    quote.body.attributes = {0x07, 0, 0, 0, 0, 0, 0, 0, 0x03, 0, 0, 0, 0, 0, 0, 0};
    for (size_t i = 0; i < quote.body.reportData.size(); ++i) {
        // Each byte holds its own index, so a prefix such as 00010203 matches and a comparison at
        // a wrong offset would show.
        quote.body.reportData[i] = static_cast<uint8_t>(i);
    }
}

// The two inputs of appraise that come from the quote. The decoded body is empty when the quote
// cannot be decoded, which appraise has to cope with.
struct Verified {
    host::QuoteVerification verification;
    std::optional<host::DecodedQuote> decoded;
};

// Builds a set, verifies it at checkDate and decodes the quote. The change works on the
// specification before anything is built, while editTexts spoils the finished texts, which allows
// collateral the builder would not make. A quote that fails verification is returned like any
// other; only a call that gives no result throws.
Verified verifiedSet(const std::function<void(testpki::CollateralSpec&)>& change, int64_t checkDate,
                     const std::function<void(host::Collateral&)>& editTexts = nullptr)
{
    testpki::CollateralSpec wanted;
    // Set before the change runs, so a change that installs its own editQuote replaces this one
    // and has to call attestedEnclave itself.
    wanted.editQuote = attestedEnclave;
    if (change) {
        change(wanted);
    }
    const testpki::Collateral made = collateralUnderSampleRoot(wanted);
    host::Collateral collateral = hostCollateral(made);
    if (editTexts) {
        editTexts(collateral);
    }
    const auto verification = sharedEnclave().verifyQuote(made.quote, collateral, optionsAt(checkDate));
    if (!verification.ok()) {
        throw std::runtime_error(verification.error().message);
    }
    const auto decoded = host::decodeQuote(made.quote);
    // A quote that cannot be decoded is passed on as an empty optional and not thrown, as appraise
    // takes it in that form.
    return {verification.value(), decoded.ok() ? std::optional(decoded.value()) : std::nullopt};
}

AppraisalPolicy policyFile(const std::string& members)
{
    // The members are spliced in after the version, with a comma only when there are some:
    // "isvProdId":5 becomes {"version":1,"isvProdId":5}. This goes through the real parser, so the
    // rows also test the policy's written form.
    const auto policy = appraisal::parsePolicyJson("{\"version\":1" + (members.empty() ? "" : "," + members) + "}");
    if (!policy.ok()) {
        throw std::runtime_error(policy.error().message);
    }
    return policy.value();
}

void revokedTcbLevel(testpki::CollateralSpec& wanted)
{
    // The front level is the one the built platform is matched to, as the REVOKED verdict of the
    // RevokedTcbLevel row shows; changing a later level would not have this effect.
    wanted.editTcbInfo = [](testpki::TcbInfoBuilder& tcbInfo) { tcbInfo.levels.front().status = "Revoked"; };
}

void outOfDateTcbLevel(testpki::CollateralSpec& wanted)
{
    // Unlike a revoked level, this gives a verdict that a policy may choose to accept, so the same
    // set serves a refused and an accepted row.
    wanted.editTcbInfo = [](testpki::TcbInfoBuilder& tcbInfo) { tcbInfo.levels.front().status = "OutOfDate"; };
}

void brokenQuoteSignature(testpki::CollateralSpec& wanted)
{
    wanted.editQuote = [](testpki::QuoteBuilder& quote) {
        // This hook takes the place of the default one, so the usual enclave values are filled in
        // again here.
        attestedEnclave(quote);
        // The signature keeps its 64 bytes and has only wrong contents, so the enclave gets as far
        // as checking it and gives the verdict INVALID_SIGNATURE.
        quote.quoteSignatureOverride = testpki::Bytes(64, 0x01);
    };
}

// One row of input and the whole outcome. The expected and found texts are compared only when
// there is a first reason, so a row without reasons leaves them empty.
struct DecisionCase {
    const char* name;
    std::function<void(testpki::CollateralSpec&)> change;
    int64_t checkDate;
    // Members of the policy without the version and the outer braces, which policyFile adds.
    std::string policyMembers;
    DecisionClass decisionClass;
    std::vector<std::string> codes;      // the reasons' codes, in order
    std::optional<std::string> expected; // of the first reason
    std::optional<std::string> found;    // of the first reason
};

void PrintTo(const DecisionCase& c, std::ostream* out)
{
    *out << c.name;
}

class Appraise : public ::testing::TestWithParam<DecisionCase> {};

// Verifies the set, appraises it under the row's policy and compares the class, the complete list
// of reason codes and the details of the first reason.
TEST_P(Appraise, GivesTheClassAndEveryReason)
{
    const DecisionCase& c = GetParam();
    const Verified verified = verifiedSet(c.change, c.checkDate);
    // The date the enclave checked against is handed to appraise again, as the decision uses it
    // too: the row dated 2020 finds it back as 2020-06-01T00:00:00Z in its reason. Two different
    // dates would mix two points in time in one decision.
    const appraisal::Decision decision =
        appraisal::appraise(verified.verification, verified.decoded, policyFile(c.policyMembers), c.checkDate);

    std::vector<std::string> codes;
    for (const appraisal::Reason& reason : decision.reasons) {
        codes.push_back(reason.code);
        // Only the presence of a message is required, so its wording can change without touching
        // the table.
        EXPECT_FALSE(reason.message.empty()) << reason.code;
    }
    // Compares whole lists, so a missing, an additional or a misplaced reason fails the row.
    EXPECT_EQ(codes, c.codes);
    EXPECT_EQ(decision.decisionClass, c.decisionClass);
    EXPECT_EQ(decision.accepted, c.decisionClass == DecisionClass::Accepted);
    // The exit code is the numeric value of the class, so renumbering DecisionClass also changes
    // what the caller of the program sees.
    EXPECT_EQ(appraisal::decisionExitCode(decision), static_cast<int>(c.decisionClass));
    // The guard is needed because front() on an empty list is undefined.
    if (!decision.reasons.empty()) {
        EXPECT_EQ(decision.reasons.front().expected, c.expected);
        EXPECT_EQ(decision.reasons.front().found, c.found);
    }
}

const std::string MR_ENCLAVE(64, '1');
const std::string MR_SIGNER(64, '2');
// Matches neither measurement of the quote, so a policy that lists only this value has to refuse
// it.
const std::string OTHER(64, '9');
// The 64 bytes attestedEnclave counts up, 00 to 3F. The exact-match row keeps the first 126
// digits, which are 63 bytes, and ends in 00 in place of 3F, so just the last byte differs. The
// prefix 0002 already fails at the second byte.
const std::string REPORT_DATA = "000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F"
                                "202122232425262728292A2B2C2D2E2F303132333435363738393A3B3C3D3E3F";

// A quote that is not trustworthy gives one reason and the policy is not consulted: the row with
// the broken signature also names a foreign MRENCLAVE, yet no mismatch is listed. For a
// trustworthy quote the checks do not stop at the first failure. The last row collects five
// reasons, in the fixed order of verdict, collateral dates, then the enclave's members. A list of
// several values accepts a quote that matches one of them, and a mismatch shows the list joined
// with commas.
INSTANTIATE_TEST_SUITE_P(
    Cases, Appraise,
    ::testing::Values(
        DecisionCase{"UpToDateUnderTheDefaults",
                     nullptr,
                     testpki::DEFAULT_CHECK_TIME,
                     "",
                     DecisionClass::Accepted,
                     {},
                     std::nullopt,
                     std::nullopt},
        DecisionCase{"EveryMemberMatches",
                     nullptr,
                     testpki::DEFAULT_CHECK_TIME,
                     "\"mrEnclave\":[\"" + OTHER + "\",\"" + MR_ENCLAVE + "\"],\"mrSigner\":[\"" + MR_SIGNER +
                         "\"],\"isvProdId\":4,\"minIsvSvn\":7,\"attributes\":\"07000000000000000000000000000000/"
                         "07000000000000000000000000000000\",\"miscSelect\":\"00000001/00000001\","
                         "\"reportData\":\"" +
                         REPORT_DATA + "\"",
                     DecisionClass::Accepted,
                     {},
                     std::nullopt,
                     std::nullopt},
        DecisionCase{"ReportDataPrefixMatches",
                     nullptr,
                     testpki::DEFAULT_CHECK_TIME,
                     "\"reportData\":\"00010203\"",
                     DecisionClass::Accepted,
                     {},
                     std::nullopt,
                     std::nullopt},
        DecisionCase{"OutOfDateNotAccepted",
                     outOfDateTcbLevel,
                     testpki::DEFAULT_CHECK_TIME,
                     "",
                     DecisionClass::NotAccepted,
                     {"VERDICT_NOT_ACCEPTED"},
                     "OK",
                     "OUT_OF_DATE"},
        DecisionCase{"OutOfDateAccepted",
                     outOfDateTcbLevel,
                     testpki::DEFAULT_CHECK_TIME,
                     "\"acceptVerdicts\":[\"OK\",\"OUT_OF_DATE\"]",
                     DecisionClass::Accepted,
                     {},
                     std::nullopt,
                     std::nullopt},
        DecisionCase{"RevokedPckIsNotVerified",
                     [](testpki::CollateralSpec& wanted) { wanted.revokePck = true; },
                     testpki::DEFAULT_CHECK_TIME,
                     "",
                     DecisionClass::Untrustworthy,
                     {"NOT_VERIFIED"},
                     std::nullopt,
                     "JARN_ERR_CERT_REVOKED"},
        DecisionCase{"RevokedTcbLevel",
                     revokedTcbLevel,
                     testpki::DEFAULT_CHECK_TIME,
                     "",
                     DecisionClass::Untrustworthy,
                     {"VERDICT_UNTRUSTWORTHY"},
                     std::nullopt,
                     "REVOKED"},
        DecisionCase{"InvalidQuoteSignatureSkipsThePolicy",
                     brokenQuoteSignature,
                     testpki::DEFAULT_CHECK_TIME,
                     "\"mrEnclave\":[\"" + OTHER + "\"]",
                     DecisionClass::Untrustworthy,
                     {"VERDICT_UNTRUSTWORTHY"},
                     std::nullopt,
                     "INVALID_SIGNATURE"},
        DecisionCase{"ExpiredCollateral",
                     nullptr,
                     AFTER_DOCUMENTS_EXPIRE,
                     "",
                     DecisionClass::NotAccepted,
                     {"COLLATERAL_EXPIRED"},
                     std::nullopt,
                     std::nullopt},
        DecisionCase{"ExpiredCollateralAllowed",
                     nullptr,
                     AFTER_DOCUMENTS_EXPIRE,
                     "\"allowExpiredCollateral\":true",
                     DecisionClass::Accepted,
                     {},
                     std::nullopt,
                     std::nullopt},
        DecisionCase{"CheckDateBeforeTheCollateralWasIssued",
                     nullptr,
                     BEFORE_ISSUE,
                     "",
                     DecisionClass::NotAccepted,
                     {"COLLATERAL_NOT_YET_ISSUED"},
                     "at or after 2021-01-01T00:00:00Z",
                     "2020-06-01T00:00:00Z"},
        DecisionCase{"OtherMrEnclave",
                     nullptr,
                     testpki::DEFAULT_CHECK_TIME,
                     "\"mrEnclave\":[\"" + OTHER + "\"]",
                     DecisionClass::NotAccepted,
                     {"MRENCLAVE_MISMATCH"},
                     OTHER,
                     MR_ENCLAVE},
        DecisionCase{"OtherMrSigners",
                     nullptr,
                     testpki::DEFAULT_CHECK_TIME,
                     "\"mrSigner\":[\"" + OTHER + "\",\"" + MR_ENCLAVE + "\"]",
                     DecisionClass::NotAccepted,
                     {"MRSIGNER_MISMATCH"},
                     OTHER + ", " + MR_ENCLAVE,
                     MR_SIGNER},
        DecisionCase{"OtherProduct",
                     nullptr,
                     testpki::DEFAULT_CHECK_TIME,
                     "\"isvProdId\":5",
                     DecisionClass::NotAccepted,
                     {"ISVPRODID_MISMATCH"},
                     "5",
                     "4"},
        DecisionCase{"SvnBelowTheMinimum",
                     nullptr,
                     testpki::DEFAULT_CHECK_TIME,
                     "\"minIsvSvn\":8",
                     DecisionClass::NotAccepted,
                     {"ISVSVN_TOO_LOW"},
                     "at least 8",
                     "7"},
        DecisionCase{"AttributesUnderTheMask",
                     nullptr,
                     testpki::DEFAULT_CHECK_TIME,
                     "\"attributes\":\"00000000000000000000000000000000/02000000000000000000000000000000\"",
                     DecisionClass::NotAccepted,
                     {"ATTRIBUTES_MISMATCH"},
                     "00000000000000000000000000000000/02000000000000000000000000000000",
                     "07000000000000000300000000000000"},
        DecisionCase{"MiscSelect",
                     nullptr,
                     testpki::DEFAULT_CHECK_TIME,
                     "\"miscSelect\":\"00000001\"",
                     DecisionClass::NotAccepted,
                     {"MISCSELECT_MISMATCH"},
                     "00000001/FFFFFFFF",
                     "00000005"},
        DecisionCase{"ReportDataExact",
                     nullptr,
                     testpki::DEFAULT_CHECK_TIME,
                     "\"reportData\":\"" + REPORT_DATA.substr(0, 126) + "00\"",
                     DecisionClass::NotAccepted,
                     {"REPORTDATA_MISMATCH"},
                     REPORT_DATA.substr(0, 126) + "00",
                     REPORT_DATA},
        DecisionCase{"ReportDataPrefix",
                     nullptr,
                     testpki::DEFAULT_CHECK_TIME,
                     "\"reportData\":\"0002\"",
                     DecisionClass::NotAccepted,
                     {"REPORTDATA_MISMATCH"},
                     "0002",
                     REPORT_DATA},
        DecisionCase{"EveryFailingMemberIsAReason",
                     outOfDateTcbLevel,
                     AFTER_DOCUMENTS_EXPIRE,
                     "\"mrEnclave\":[\"" + OTHER + "\"],\"isvProdId\":1,\"minIsvSvn\":9",
                     DecisionClass::NotAccepted,
                     {"VERDICT_NOT_ACCEPTED", "COLLATERAL_EXPIRED", "MRENCLAVE_MISMATCH", "ISVPRODID_MISMATCH",
                      "ISVSVN_TOO_LOW"},
                     "OK",
                     "OUT_OF_DATE"}),
    [](const ::testing::TestParamInfo<DecisionCase>& param) { return std::string(param.param.name); });

// The set is a good one and the product id asked for is the quote's own, so the missing body is
// the only cause of refusal. A check that cannot be made has to count as failed; skipping it would
// accept a quote nobody compared with the policy.
TEST(Appraise, AQuoteThatCannotBeDecodedFailsThePolicysChecks)
{
    const Verified verified = verifiedSet(nullptr, testpki::DEFAULT_CHECK_TIME);
    // The decoded quote in verified is left aside on purpose and an empty one passed in its place.
    const appraisal::Decision decision = appraisal::appraise(
        verified.verification, std::nullopt, policyFile("\"isvProdId\":4"), testpki::DEFAULT_CHECK_TIME);
    ASSERT_EQ(decision.reasons.size(), 1u);
    EXPECT_EQ(decision.reasons.front().code, appraisal::reason::QUOTE_NOT_DECODED);
    EXPECT_EQ(decision.decisionClass, DecisionClass::NotAccepted);
}

// Combining two policies keeps the values both lists hold. When none is left, the result must
// still be a constraint that no quote meets; read as an absent list, it would accept every
// enclave, or fall back to the default verdicts.
TEST(Appraise, ACombinedListWithNothingInCommonAcceptsNoQuote)
{
    // The quote's own MRENCLAVE and MRSIGNER and verdict OK are in one of the lists each time.
    const struct {
        const char* name;
        std::string policy;
        std::string added;
        std::string code;
    } rows[] = {
        {"mrEnclave", "\"mrEnclave\":[\"" + MR_ENCLAVE + "\"]", "\"mrEnclave\":[\"" + OTHER + "\"]",
         "MRENCLAVE_MISMATCH"},
        {"mrSigner", "\"mrSigner\":[\"" + OTHER + "\"]", "\"mrSigner\":[\"" + MR_SIGNER + "\"]", "MRSIGNER_MISMATCH"},
        {"acceptVerdicts", "\"acceptVerdicts\":[\"OK\"]", "\"acceptVerdicts\":[\"CONFIG_NEEDED\"]",
         "VERDICT_NOT_ACCEPTED"},
    };
    // Verified once for all rows, since only the policy changes and verification does not depend
    // on it.
    const Verified verified = verifiedSet(nullptr, testpki::DEFAULT_CHECK_TIME);
    for (const auto& row : rows) {
        // Combining succeeds even with nothing in common; the refusal comes later, from appraise,
        // with the usual mismatch code.
        const auto combined = appraisal::combinePolicies(policyFile(row.policy), policyFile(row.added));
        ASSERT_TRUE(combined.ok()) << row.name;
        const appraisal::Decision decision =
            appraisal::appraise(verified.verification, verified.decoded, combined.value(), testpki::DEFAULT_CHECK_TIME);
        ASSERT_EQ(decision.reasons.size(), 1u) << row.name;
        EXPECT_EQ(decision.reasons.front().code, row.code) << row.name;
        // With no value left to show, the reason says "none", and its message explains that the
        // lists had nothing in common, so a user does not look for the fault in the quote.
        EXPECT_EQ(decision.reasons.front().expected, "none") << row.name;
        EXPECT_NE(decision.reasons.front().message.find("no value of the list in common"), std::string::npos)
            << decision.reasons.front().message;
        EXPECT_EQ(decision.decisionClass, DecisionClass::NotAccepted) << row.name;
    }
}

// The status is known only if the enclave got as far as the dates. A failure before that point
// gives no value, whereas a failure after it, such as a revoked PCK certificate, still gives 0 for
// collateral in date or 1 for expired.
TEST(ExpirationStatus, IsUnknownWhenTheCallFailedBeforeComputingIt)
{
    struct Case {
        const char* name;
        std::function<void(testpki::CollateralSpec&)> change;
        std::function<void(host::Collateral&)> editTexts;
        int64_t checkDate;
        uint32_t result;
        // Empty where the status must be reported as unknown.
        std::optional<uint32_t> known;
    };
    // Both ways of success come first, then three failures ahead of the dates: two unreadable
    // texts and a check date of zero, which is refused as a parameter. The two revoked rows differ
    // only in the check date, which shows that the status follows the dates and not the error.
    const Case cases[] = {
        {"verified", nullptr, nullptr, testpki::DEFAULT_CHECK_TIME, JARN_SUCCESS, 0u},
        {"verified with expired collateral", nullptr, nullptr, AFTER_DOCUMENTS_EXPIRE, JARN_SUCCESS, 1u},
        {"TCB information that is not JSON", nullptr, [](host::Collateral& texts) { texts.tcbInfo = "not json"; },
         testpki::DEFAULT_CHECK_TIME, JARN_ERR_TCBINFO_UNSUPPORTED_FORMAT, std::nullopt},
        {"a root CA CRL that is no CRL", nullptr, [](host::Collateral& texts) { texts.rootCaCrl = "no CRL"; },
         testpki::DEFAULT_CHECK_TIME, JARN_ERR_CRL_UNSUPPORTED_FORMAT, std::nullopt},
        {"a check date of zero", nullptr, nullptr, 0, JARN_ERR_INVALID_PARAMETER, std::nullopt},
        {"revoked PCK certificate, after the dates", [](testpki::CollateralSpec& wanted) { wanted.revokePck = true; },
         nullptr, testpki::DEFAULT_CHECK_TIME, JARN_ERR_CERT_REVOKED, 0u},
        {"revoked PCK certificate with expired collateral",
         [](testpki::CollateralSpec& wanted) { wanted.revokePck = true; }, nullptr, AFTER_DOCUMENTS_EXPIRE,
         JARN_ERR_CERT_REVOKED, 1u},
    };
    for (const Case& c : cases) {
        const Verified verified = verifiedSet(c.change, c.checkDate, c.editTexts);
        // Pins the point at which each row fails. Without it an unknown status could come from
        // some other early failure and the row would still pass.
        EXPECT_EQ(verified.verification.result, c.result) << c.name;
        EXPECT_EQ(appraisal::knownExpirationStatus(verified.verification), c.known) << c.name;
    }
}

} // namespace
} // namespace movra::zuv::verifytest
