// A challenge held to a quote: the report data must begin with the SHA-256 of the nonce's bytes,
// else NONCE_MISMATCH takes the decision and the EAR's instance identity is contraindicated; and
// the EAR names the named policy an appraisal was built on.
#include "host/HostTestSupport.h"
#include "testpki/QuoteBuilder.h"
#include "zuv/appraisal/Decision.hpp"
#include "zuv/appraisal/Ear.hpp"
#include "zuv/host/HexText.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <rapidjson/document.h>

#include <algorithm>
#include <functional>

namespace movra::zuv::verifytest {
namespace {

// Two different nonces, so report data made from the second cannot match a check against the
// first.
const testpki::Bytes NONCE(32, 0x5A);
const testpki::Bytes OTHER_NONCE(32, 0x5B);

// Report data of SHA-256(nonce) followed by the attester's 32 bytes, or the digest at another offset.
std::array<uint8_t, 64> reportDataWith(const testpki::Bytes& nonce, size_t offset)
{
    // The filler stands for the attester's half. Offset 0 puts the digest in bytes 0 to 31 and
    // leaves 0xAB in 32 to 63; offset 32 does the reverse. A larger offset would write past the
    // array.
    std::array<uint8_t, 64> data{};
    data.fill(0xAB);
    const testpki::Bytes digest = testpki::sha256(nonce);
    std::copy(digest.begin(), digest.end(), data.begin() + static_cast<std::ptrdiff_t>(offset));
    return data;
}

// Appraises a quote with the given report data. The policy holds only its version and so asks
// nothing of the report data, which leaves requireChallengeBinding as the one source of a nonce
// reason. With revoked set, verification fails but still gives a result to appraise.
appraisal::Appraisal appraisalOf(const std::array<uint8_t, 64>& reportData, bool revoked = false)
{
    testpki::CollateralSpec wanted;
    wanted.editQuote = [reportData](testpki::QuoteBuilder& quote) { quote.body.reportData = reportData; };
    wanted.revokePck = revoked;
    const testpki::Collateral made = collateralUnderSampleRoot(wanted);
    const auto verification = sharedEnclave().verifyQuote(made.quote, hostCollateral(made), optionsAt());
    const auto policy = appraisal::parsePolicyJson("{\"version\":1}");
    if (!verification.ok() || !policy.ok()) {
        throw std::runtime_error("the case could not be verified");
    }
    const host::TrustAnchor anchor = host::readTrustAnchor(host::trustAnchorPathFor(ZUV_VERIFICATION_ENCLAVE_PATH));
    auto appraisal =
        appraisal::makeAppraisal(verification.value(), made.quote, policy.value(), anchor, testpki::DEFAULT_CHECK_TIME);
    if (!appraisal.ok()) {
        throw std::runtime_error(appraisal.error().message);
    }
    return std::move(appraisal).value();
}

// The first three members describe the input and the rest the outcome: the decision's class,
// whether the nonce reason is present, and the EAR's status and instance identity.
struct BindingCase {
    const char* name;
    std::array<uint8_t, 64> reportData;
    bool revoked;
    appraisal::DecisionClass decisionClass;
    bool mismatch;
    std::string status;
    int instanceIdentity;
};

void PrintTo(const BindingCase& c, std::ostream* out)
{
    *out << c.name;
}

class ChallengeBinding : public ::testing::TestWithParam<BindingCase> {};

// The binding check edits the decision inside the appraisal, and the EAR is derived from that
// appraisal afterwards. In the other order the EAR would not show the mismatch.
TEST_P(ChallengeBinding, DecidesAndClaimsTheInstanceIdentity)
{
    const BindingCase& c = GetParam();
    appraisal::Appraisal appraisal = appraisalOf(c.reportData, c.revoked);
    appraisal::requireChallengeBinding(appraisal.decision, appraisal.decoded, NONCE);

    EXPECT_EQ(appraisal.decision.decisionClass, c.decisionClass);
    const auto& reasons = appraisal.decision.reasons;
    // Searched by code and not by position, since a quote that failed verification already carries
    // a reason of its own.
    const auto mismatch = std::find_if(reasons.begin(), reasons.end(),
                                       [](const appraisal::Reason& reason) { return reason.code == "NONCE_MISMATCH"; });
    // Stops the test when the two differ, because the iterator is dereferenced below.
    ASSERT_EQ(mismatch != reasons.end(), c.mismatch);
    // Acceptance and an empty list of reasons must go together, also after the binding check has
    // added one.
    EXPECT_EQ(appraisal.decision.accepted, reasons.empty());
    if (c.mismatch) {
        EXPECT_EQ(mismatch->expected, host::toHex(testpki::sha256(NONCE)));
        // Only the first 32 bytes are reported as found, the half that is compared with the
        // digest; the attester's half stays out.
        EXPECT_EQ(mismatch->found, host::toHex(std::span(c.reportData).first(32)));
    }
    const appraisal::EarAppraisal ear = appraisal::earAppraisal(appraisal);
    EXPECT_EQ(ear.status, c.status);
    EXPECT_EQ(ear.vector.instanceIdentity, c.instanceIdentity);
}

// The third case holds the right digest in the wrong half, which a search through all 64 bytes
// would wrongly accept. In the fourth the mismatch is added as a reason, but the class stays
// Untrustworthy and is not softened to NotAccepted.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChallengeBinding,
    ::testing::Values(BindingCase{"BoundNonceKeepsTheDecision", reportDataWith(NONCE, 0), false,
                                  appraisal::DecisionClass::Accepted, false, "affirming", 0},
                      BindingCase{"AnotherNonceIsAMismatch", reportDataWith(OTHER_NONCE, 0), false,
                                  appraisal::DecisionClass::NotAccepted, true, "contraindicated", 96},
                      BindingCase{"TheDigestInTheAttestersHalfIsAMismatch", reportDataWith(NONCE, 32), false,
                                  appraisal::DecisionClass::NotAccepted, true, "contraindicated", 96},
                      BindingCase{"AnUntrustworthyQuoteStaysUntrustworthy", reportDataWith(OTHER_NONCE, 0), true,
                                  appraisal::DecisionClass::Untrustworthy, true, "contraindicated", 96}),
    [](const ::testing::TestParamInfo<BindingCase>& param) { return std::string(param.param.name); });

// Without a decoded body there is nothing to compare, and that counts as a mismatch, not as a
// check to skip. The reason then has no found value.
TEST(ChallengeBinding, AQuoteWhoseBodyCannotBeReadDoesNotBind)
{
    appraisal::Decision decision;
    // Starts from an accepted decision, so that the call itself has to bring down both the flag
    // and the class.
    decision.accepted = true;
    decision.decisionClass = appraisal::DecisionClass::Accepted;
    appraisal::requireChallengeBinding(decision, std::nullopt, NONCE);
    ASSERT_EQ(decision.reasons.size(), 1u);
    EXPECT_EQ(decision.reasons[0].code, "NONCE_MISMATCH");
    EXPECT_FALSE(decision.reasons[0].found.has_value());
    EXPECT_FALSE(decision.accepted);
    EXPECT_EQ(decision.decisionClass, appraisal::DecisionClass::NotAccepted);
}

// The claims of a token, read back (base64url without padding).
rapidjson::Document claimsOf(const std::string& token)
{
    const size_t first = token.find('.');
    // Takes what lies between the two dots: in "aa.bbb.cc" the dots are at 2 and 6, so 6 - 2 - 1 =
    // 3 characters are read from position 3.
    std::string part = token.substr(first + 1, token.find('.', first + 1) - first - 1);
    // EVP_DecodeBlock knows only the standard alphabet, so the two URL-safe characters are mapped
    // back first.
    std::replace(part.begin(), part.end(), '-', '+');
    std::replace(part.begin(), part.end(), '_', '/');
    // The decoder also wants a length that is a multiple of 4: 10 characters get two signs of
    // padding.
    while (part.size() % 4 != 0) {
        part.push_back('=');
    }
    std::string bytes(part.size(), '\0');
    // The returned size counts the padding as zero bytes. Those 10 characters hold 7 bytes but
    // come back as 9, and the parse below stops at the first zero.
    const int size =
        EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                        reinterpret_cast<const unsigned char*>(part.data()), static_cast<int>(part.size()));
    // The decoder gives -1 on bad input; raised to 0, it does not turn into a huge size in the
    // cast.
    bytes.resize(static_cast<size_t>(std::max(size, 0)));
    rapidjson::Document claims;
    claims.Parse(bytes.c_str());
    return claims;
}

TEST(ChallengeBinding, TheEarNamesTheNamedPolicyBeforeTheDigest)
{
    appraisal::Appraisal appraisal = appraisalOf(reportDataWith(NONCE, 0));
    appraisal::EarOptions options;
    // A fresh key is enough, since the test reads the claims and does not check the signature.
    options.signingKeyPem = testpki::KeyPair::generate().privateKeyPem();
    for (const std::optional<std::string>& named : {std::optional<std::string>(), std::optional<std::string>("prod")}) {
        appraisal.policyId = named;
        const auto token = appraisal::buildEar(appraisal, options);
        ASSERT_TRUE(token.ok()) << token.error().message;
        const rapidjson::Document claims = claimsOf(token.value());
        ASSERT_TRUE(claims.IsObject());
        const rapidjson::Value& ids = claims["submods"]["attested-enclave"]["ear_appraisal_policy_ids"];
        // The digest is listed in both rounds and the name is added before it, so the digest is at
        // index 0 without a name and at index 1 with one.
        ASSERT_EQ(ids.Size(), named ? 2u : 1u);
        if (named) {
            EXPECT_STREQ(ids[0].GetString(), "policy:prod");
        }
        EXPECT_EQ(ids[ids.Size() - 1].GetString(), appraisal.policyDigest);
    }
}

} // namespace
} // namespace movra::zuv::verifytest
