// The signed attestation result: the token read back, its ES256 signature checked with OpenSSL
// against the public key, and every claim for the three tiers.
#include "zuv/appraisal/Ear.hpp"
#include "host/HostTestSupport.h"
#include "support/JoseText.h"
#include "testpki/KeyPair.h"
#include "zuv/appraisal/EarKeys.hpp"

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <rapidjson/document.h>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <thread>
#include <vector>

namespace movra::zuv::verifytest {
namespace {

// A fixed time lets iat and exp be compared with exact numbers: with the default lifetime of 300
// seconds exp is 1'767'226'000. It is separate from the date at which a case checks its
// collateral.
constexpr int64_t ISSUED_AT = 1'767'225'700;
// 2035-01-01: the documents and CRLs have expired, the certificates have not.
constexpr int64_t AFTER_DOCUMENTS_EXPIRE = 2'051'222'400;

// True when signature (r || s) is a valid ES256 signature of input under key.
bool es256Verifies(EVP_PKEY* key, std::string_view input, std::string_view signature)
{
    // ES256 in a JWT is r and s at 32 bytes each. The check also keeps the two reads below inside
    // the buffer.
    if (signature.size() != 64) {
        return false;
    }
    const auto* raw = reinterpret_cast<const unsigned char*>(signature.data());
    std::unique_ptr<ECDSA_SIG, decltype(&ECDSA_SIG_free)> sig(ECDSA_SIG_new(), ECDSA_SIG_free);
    // ECDSA_SIG_set0 takes ownership of both numbers, so they are freed with sig and must not be
    // freed here.
    ECDSA_SIG_set0(sig.get(), BN_bin2bn(raw, 32, nullptr), BN_bin2bn(raw + 32, 32, nullptr));
    unsigned char* der = nullptr;
    // OpenSSL verifies ECDSA signatures in DER form, so the raw pair is encoded again. As der
    // starts out null, i2d_ECDSA_SIG allocates the buffer, which the caller then owns.
    const int derSize = i2d_ECDSA_SIG(sig.get(), &der);
    // OPENSSL_free is a macro and has no address to pass as a deleter, hence the lambda.
    std::unique_ptr<unsigned char, void (*)(unsigned char*)> ownedDer(der, [](unsigned char* p) { OPENSSL_free(p); });
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // Both calls are compared with 1 because OpenSSL can also return negative values on errors,
    // which would count as true in a plain test.
    return derSize > 0 && EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key) == 1 &&
           EVP_DigestVerify(context.get(), der, static_cast<size_t>(derSize),
                            reinterpret_cast<const unsigned char*>(input.data()), input.size()) == 1;
}

// One row of the table: what to change in the sample collateral, when to check it, under which
// policy, and the status and vector the token must then carry. Rows are filled by position, so a
// new field has to go in at the same place in each of them.
struct EarCase {
    const char* name;
    // May be null, which leaves the collateral as appraisalOf prepares it.
    std::function<void(testpki::CollateralSpec&)> change;
    int64_t checkDate;
    std::string policy;
    std::string status;
    // A 0 here also stands for a claim that the token leaves out.
    appraisal::TrustworthinessVector vector;
};

// GoogleTest finds this function by the argument's type and uses it in failure messages; without
// it the parameter would be printed as raw bytes.
void PrintTo(const EarCase& c, std::ostream* out)
{
    *out << c.name;
}

// Runs the whole path for a case: make collateral, verify the quote in the enclave, parse the
// policy, and appraise the outcome. Problems are thrown because GoogleTest's ASSERT macros can't
// be used in a function that returns a value; the framework reports the exception as a test
// failure.
appraisal::Appraisal appraisalOf(const EarCase& c)
{
    testpki::CollateralSpec wanted;
    // Each quote carries product id 4, so a policy asking for 4 matches and one asking for 5 does
    // not. This is set before the case's own change runs, which could therefore replace it.
    wanted.editQuote = [](testpki::QuoteBuilder& quote) { quote.body.isvProdId = 4; };
    if (c.change) {
        c.change(wanted);
    }
    const testpki::Collateral made = collateralUnderSampleRoot(wanted);
    // The same check date goes to the verification here and to makeAppraisal below, so both judge
    // expiry at one moment.
    const auto verification = sharedEnclave().verifyQuote(made.quote, hostCollateral(made), optionsAt(c.checkDate));
    const auto policy = appraisal::parsePolicyJson(c.policy);
    // An ok verification means that it ran to a result, not that the quote passed: the cases with
    // a revoked certificate or expired documents get through here and are turned down in the
    // appraisal.
    if (!verification.ok() || !policy.ok()) {
        throw std::runtime_error("the case could not be verified");
    }
    // The anchor is read from the path belonging to the same enclave image that the tests are
    // configured with.
    const host::TrustAnchor anchor = host::readTrustAnchor(host::trustAnchorPathFor(ZUV_VERIFICATION_ENCLAVE_PATH));
    // The variable may share its name with the namespace, because a name before :: is looked up
    // among namespaces and types, not variables.
    auto appraisal = appraisal::makeAppraisal(verification.value(), made.quote, policy.value(), anchor, c.checkDate);
    if (!appraisal.ok()) {
        throw std::runtime_error(appraisal.error().message);
    }
    // Calling value() on the moved result lets the appraisal be moved out instead of copied.
    return std::move(appraisal).value();
}

// Fixture for the table-driven test alone. The plain TEST(Ear, ...) cases share the name but don't
// derive from this class, and the table's runs are listed under Cases/Ear.
class Ear : public ::testing::TestWithParam<EarCase> {};

TEST_P(Ear, IsSignedWithTheKeyAndHoldsEveryClaim)
{
    // The text is taken apart by hand in this test, so the token's outer form is checked along
    // with its contents.
    const EarCase& c = GetParam();
    const appraisal::Appraisal appraisal = appraisalOf(c);
    const testpki::KeyPair key = testpki::KeyPair::generate();
    appraisal::EarOptions options;
    options.signingKeyPem = key.privateKeyPem();
    options.issuedAt = ISSUED_AT;
    options.nonce = "bm9uY2Utb2YtdGhlLXJlbHlpbmctcGFydHk";
    const auto token = appraisal::buildEar(appraisal, options);
    ASSERT_TRUE(token.ok()) << token.error().message;

    const std::string& text = token.value();
    const size_t first = text.find('.');
    // If there is no dot at all, first is npos, and adding 1 wraps to 0; this search then finds
    // nothing either, so the one assertion on second covers both dots.
    const size_t second = text.find('.', first + 1);
    ASSERT_NE(second, std::string::npos);
    ASSERT_EQ(text.find('.', second + 1), std::string::npos);
    // Base64url in a JWT is written without padding, so an equals sign anywhere is an error.
    ASSERT_EQ(text.find('='), std::string::npos);
    // The signature covers the encoded header and payload with the dot between them, exactly as
    // sent, so the text is not decoded first.
    EXPECT_TRUE(
        es256Verifies(key.get(), std::string_view(text).substr(0, second), fromBase64Url(text.substr(second + 1))));
    // A second key is the counter-check: it shows that es256Verifies can fail, so the success
    // above means something.
    const testpki::KeyPair otherKey = testpki::KeyPair::generate();
    EXPECT_FALSE(es256Verifies(otherKey.get(), std::string_view(text).substr(0, second),
                               fromBase64Url(text.substr(second + 1))));

    rapidjson::Document header;
    header.Parse(fromBase64Url(text.substr(0, first)).c_str());
    ASSERT_TRUE(header.IsObject());
    EXPECT_EQ(header.MemberCount(), 3u);
    EXPECT_STREQ(header["alg"].GetString(), "ES256");
    EXPECT_STREQ(header["typ"].GetString(), "JWT");
    // The kid must be the one readEarPublicKey gives for this key, so that a verifier can find the
    // key in the published set.
    EXPECT_EQ(header["kid"].GetString(), appraisal::readEarPublicKey(key.privateKeyPem()).value().kid);

    rapidjson::Document claims;
    // Takes the part between the dots without either of them: with dots at 10 and 30 it starts at
    // 11 and is 19 characters long.
    claims.Parse(fromBase64Url(text.substr(first + 1, second - first - 1)).c_str());
    ASSERT_TRUE(claims.IsObject());
    EXPECT_STREQ(claims["eat_profile"].GetString(), "tag:ietf.org,2026:rats/ear#04");
    EXPECT_EQ(claims["iat"].GetInt64(), ISSUED_AT);
    EXPECT_EQ(claims["exp"].GetInt64(), ISSUED_AT + 300) << "five minutes when no lifetime is given";
    EXPECT_EQ(claims["ear_verifier_id"]["build"].GetString(), "zuv-verify " + std::string(host::hostLibraryVersion()));
    EXPECT_TRUE(claims["ear_verifier_id"]["developer"].IsString());
    EXPECT_EQ(claims["eat_nonce"].GetString(), *options.nonce);
    // There is a single submodule, so the lookup by name below can't miss a second one.
    ASSERT_EQ(claims["submods"].MemberCount(), 1u);
    const rapidjson::Value& enclave = claims["submods"]["attested-enclave"];
    EXPECT_EQ(enclave["ear_status"].GetString(), c.status);
    const rapidjson::Value& vector = enclave["ear_trustworthiness_vector"];
    // An absent claim reads as 0, so an expected 0 accepts both a claim left out and one written
    // as 0.
    const auto claimOf = [&](const char* name) { return vector.HasMember(name) ? vector[name].GetInt() : 0; };
    EXPECT_EQ(claimOf("instance-identity"), c.vector.instanceIdentity);
    EXPECT_EQ(claimOf("configuration"), c.vector.configuration);
    EXPECT_EQ(claimOf("executables"), c.vector.executables);
    EXPECT_EQ(claimOf("hardware"), c.vector.hardware);
    EXPECT_EQ(claimOf("sourced-data"), c.vector.sourcedData);
    ASSERT_EQ(enclave["ear_appraisal_policy_ids"].Size(), 1u);
    // The policy is identified by the digest the appraisal holds, which ties the token to the
    // policy that was applied.
    EXPECT_EQ(enclave["ear_appraisal_policy_ids"][0].GetString(), appraisal.policyDigest);
    // This is the id from the quote, not the one from the policy: it stays 4 even in the case
    // whose policy asks for 5.
    EXPECT_EQ(enclave["ear_attester_claims"]["body"]["isvProdId"].GetUint(), 4u);
    EXPECT_EQ(enclave["ear_attester_claims"]["header"]["version"].GetUint(), 3u);
    EXPECT_EQ(enclave["ear_verifier_claims"]["accepted"].GetBool(), appraisal.decision.accepted);
    // The number of reasons is compared, not their text.
    EXPECT_EQ(enclave["ear_verifier_claims"]["reasons"].Size(), appraisal.decision.reasons.size());
}

// Marks the first TCB level as out of date. Two cases share it under different policies: where
// OUT_OF_DATE is accepted the fourth number is 32 and the status is a warning; where it is not,
// the number is 96 and the status contraindicated.
void outOfDate(testpki::CollateralSpec& wanted)
{
    wanted.editTcbInfo = [](testpki::TcbInfoBuilder& tcbInfo) { tcbInfo.levels.front().status = "OutOfDate"; };
}

// In each row the status follows the highest number of the vector: 2 goes with affirming, 32 with
// warning, and 96 or more with contraindicated. The first number is 2 or 97 where a verified quote
// meets a policy that names a product id, and 0 where the policy names none. The lambda at the end
// turns the row's name into the test's name, so names must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, Ear,
                         ::testing::Values(EarCase{"AffirmingWhenAcceptedWithVerdictOk",
                                                   nullptr,
                                                   testpki::DEFAULT_CHECK_TIME,
                                                   "{\"version\":1,\"isvProdId\":4}",
                                                   "affirming",
                                                   {2, 2, 0, 2, 2}},
                                           EarCase{"WarningForAnAcceptedOutOfDatePlatform",
                                                   outOfDate,
                                                   testpki::DEFAULT_CHECK_TIME,
                                                   "{\"version\":1,\"acceptVerdicts\":[\"OK\",\"OUT_OF_DATE\"]}",
                                                   "warning",
                                                   {0, 2, 0, 32, 2}},
                                           EarCase{"WarningForAllowedExpiredCollateral",
                                                   nullptr,
                                                   AFTER_DOCUMENTS_EXPIRE,
                                                   "{\"version\":1,\"allowExpiredCollateral\":true}",
                                                   "warning",
                                                   {0, 2, 0, 2, 32}},
                                           EarCase{"ContraindicatedForAPolicyMismatch",
                                                   nullptr,
                                                   testpki::DEFAULT_CHECK_TIME,
                                                   "{\"version\":1,\"isvProdId\":5,\"minIsvSvn\":9}",
                                                   "contraindicated",
                                                   {97, 2, 96, 2, 2}},
                                           EarCase{"ContraindicatedForAVerdictNotAccepted",
                                                   outOfDate,
                                                   testpki::DEFAULT_CHECK_TIME,
                                                   "{\"version\":1}",
                                                   "contraindicated",
                                                   {0, 2, 0, 96, 2}},
                                           EarCase{"ContraindicatedForExpiredCollateral",
                                                   nullptr,
                                                   AFTER_DOCUMENTS_EXPIRE,
                                                   "{\"version\":1}",
                                                   "contraindicated",
                                                   {0, 2, 0, 2, 96}},
                                           EarCase{"ContraindicatedWhenNotVerified",
                                                   [](testpki::CollateralSpec& wanted) { wanted.revokePck = true; },
                                                   testpki::DEFAULT_CHECK_TIME,
                                                   "{\"version\":1,\"isvProdId\":4}",
                                                   "contraindicated",
                                                   {0, 0, 0, 99, 0}},
                                           EarCase{"ContraindicatedForARevokedPlatform",
                                                   [](testpki::CollateralSpec& wanted) {
                                                       // Here the platform's TCB status is revoked, whereas
                                                       // the row before revokes the PCK certificate. The
                                                       // vectors differ: that row has 99 in fourth place
                                                       // and 0 elsewhere, while this one has 96 there and
                                                       // keeps the 2 in last place.
                                                       wanted.editTcbInfo = [](testpki::TcbInfoBuilder& tcbInfo) {
                                                           tcbInfo.levels.front().status = "Revoked";
                                                       };
                                                   },
                                                   testpki::DEFAULT_CHECK_TIME,
                                                   "{\"version\":1}",
                                                   "contraindicated",
                                                   {0, 0, 0, 96, 2}}),
                         [](const ::testing::TestParamInfo<EarCase>& param) { return std::string(param.param.name); });

TEST(Ear, RefusesAKeyThatIsNotP256)
{
    // One appraisal serves all the keys, since the refusal depends on the key. The expected status
    // and vector stay empty because appraisalOf does not read them.
    const appraisal::Appraisal appraisal =
        appraisalOf({"x", nullptr, testpki::DEFAULT_CHECK_TIME, "{\"version\":1}", "", {}});
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> p384(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-384"),
                                                             EVP_PKEY_free);
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> ed25519(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"),
                                                                EVP_PKEY_free);
    // A good P-256 key, of which just the public half is used: the curve is right, so the refusal
    // can only come from the missing private part.
    const testpki::KeyPair p256 = testpki::KeyPair::generate();
    struct Case {
        const char* name;
        std::string pem;
        const char* messagePart;
    };
    // The public key in the last row is one that readEarPublicKey accepts; signing needs more, so
    // buildEar has to turn it down.
    const Case cases[] = {
        {"P-384", pemOf(p384.get(), true), "not an EC key on P-256"},
        {"Ed25519", pemOf(ed25519.get(), true), "not an EC key on P-256"},
        {"no PEM", "not a key", "no unencrypted PEM private key"},
        {"a certificate", readText(ZUV_SAMPLE_DIR "/trusted_root_ca.pem"), "no unencrypted PEM private key"},
        {"a public key only", pemOf(p256.get(), false), "no unencrypted PEM private key"},
    };
    for (const Case& c : cases) {
        appraisal::EarOptions options;
        options.signingKeyPem = c.pem;
        const auto token = appraisal::buildEar(appraisal, options);
        ASSERT_FALSE(token.ok()) << c.name;
        // The kind must be InvalidArgument for each key, so a caller can tell a wrong key from
        // other failures.
        EXPECT_EQ(token.error().kind, host::ErrorKind::InvalidArgument) << c.name;
        EXPECT_NE(token.error().message.find(c.messagePart), std::string::npos)
            << c.name << ": " << token.error().message;
    }
}

// The claims of a token made for the affirming case with these options; empty when buildEar refused.
std::optional<rapidjson::Document> claimsOf(appraisal::EarOptions options, const testpki::KeyPair& key)
{
    // Static, so the costly quote verification runs once and later calls reuse the appraisal.
    static const appraisal::Appraisal appraisal =
        appraisalOf({"affirming", nullptr, testpki::DEFAULT_CHECK_TIME, "{\"version\":1,\"isvProdId\":4}", "", {}});
    // The options are a copy, so setting the key and the time here leaves the caller's object as
    // it was and overrides whatever it held in these two fields.
    options.signingKeyPem = key.privateKeyPem();
    options.issuedAt = ISSUED_AT;
    const auto token = appraisal::buildEar(appraisal, options);
    // A refusal gives an empty result, which tests may expect. A signature that doesn't verify is
    // thrown below instead, so it can't be mistaken for a refusal.
    if (!token.ok()) {
        return std::nullopt;
    }
    const TokenParts parts = tokenParts(token.value());
    if (!es256Verifies(key.get(), parts.signingInput, parts.signature)) {
        throw std::runtime_error("the token's signature does not verify");
    }
    rapidjson::Document claims;
    claims.Parse(parts.payload.c_str());
    // A rapidjson document can't be copied, only moved; it is moved into the optional together
    // with the memory its values live in.
    return claims;
}

TEST(Ear, ExpIsIatPlusTheLifetimeWithinItsBounds)
{
    const testpki::KeyPair key = testpki::KeyPair::generate();
    // The lifetimes lie on both sides of each limit: 1 and 86'400 seconds are still allowed, 0 and
    // 86'401 are not.
    const struct {
        const char* name;
        int64_t lifetime;
        bool made;
    } cases[] = {
        {"one second", 1, true}, {"an hour", 3600, true},   {"a day, the longest", 86'400, true},
        {"zero", 0, false},      {"negative", -300, false}, {"over a day", 86'401, false},
    };
    for (const auto& c : cases) {
        appraisal::EarOptions options;
        options.lifetimeSeconds = c.lifetime;
        const auto claims = claimsOf(options, key);
        // Comparing the two flags catches both mistakes, a refused lifetime that is allowed and an
        // accepted one that is not.
        ASSERT_EQ(claims.has_value(), c.made) << c.name;
        if (claims) {
            // For an hour, exp is 1'767'225'700 + 3600 = 1'767'229'300.
            EXPECT_EQ((*claims)["exp"].GetInt64(), ISSUED_AT + c.lifetime) << c.name;
            EXPECT_EQ((*claims)["iat"].GetInt64(), ISSUED_AT) << c.name;
        }
    }
}

// Collects the names in a set, so comparisons don't depend on the order in which members are
// written. The value must be an object, which GetObject requires.
std::set<std::string> memberNames(const rapidjson::Value& object)
{
    std::set<std::string> names;
    for (const auto& member : object.GetObject()) {
        names.insert(member.name.GetString());
    }
    return names;
}

TEST(Ear, TheDottedProfileWritesTheEarlierNamesWithTheSameValues)
{
    const testpki::KeyPair key = testpki::KeyPair::generate();
    appraisal::EarOptions options;
    options.nonce = "AAECAw";
    const auto current = claimsOf(options, key);
    // The same options are used again with just the profile changed, so a difference between the
    // two tokens comes from the profile.
    options.profile = appraisal::EarProfile::Dotted;
    const auto dotted = claimsOf(options, key);
    ASSERT_TRUE(current && dotted);

    // The set is exact: a name in the newer underscore form left beside the dotted ones would fail
    // here.
    EXPECT_EQ(memberNames(*dotted),
              (std::set<std::string>{"eat_profile", "iat", "exp", "ear.verifier-id", "eat_nonce", "submods"}));
    EXPECT_STREQ((*dotted)["eat_profile"].GetString(), "tag:github.com,2023:veraison/ear");
    // rapidjson compares whole values, nested members included, and ignores the order of an
    // object's members.
    EXPECT_EQ((*dotted)["ear.verifier-id"], (*current)["ear_verifier_id"]);
    for (const char* same : {"iat", "exp", "eat_nonce"}) {
        EXPECT_EQ((*dotted)[same], (*current)[same]) << same;
    }
    ASSERT_EQ(memberNames((*dotted)["submods"]), std::set<std::string>{"attested-enclave"});
    const rapidjson::Value& was = (*current)["submods"]["attested-enclave"];
    const rapidjson::Value& enclave = (*dotted)["submods"]["attested-enclave"];
    // The dotted form has these three members and no others, so the attester and verifier claims
    // of the current profile are not carried over.
    EXPECT_EQ(memberNames(enclave),
              (std::set<std::string>{"ear.status", "ear.trustworthiness-vector", "ear.appraisal-policy-id"}));
    EXPECT_EQ(enclave["ear.status"], was["ear_status"]);
    EXPECT_STREQ(enclave["ear.status"].GetString(), "affirming");
    EXPECT_EQ(enclave["ear.trustworthiness-vector"], was["ear_trustworthiness_vector"]);
    ASSERT_TRUE(enclave["ear.appraisal-policy-id"].IsString()) << "one id, not a list";
    // The dotted profile holds the id as a plain string, which must equal the first and only entry
    // of the current profile's list.
    EXPECT_EQ(enclave["ear.appraisal-policy-id"], was["ear_appraisal_policy_ids"][0]);
}

// A key read once signs what its PEM text signs, for both profiles, and a lifetime out of range is
// still refused; threads sharing the key each make a token that verifies.
TEST(Ear, AKeyReadOnceSignsAsItsPemTextDoes)
{
    static const appraisal::Appraisal appraisal =
        appraisalOf({"affirming", nullptr, testpki::DEFAULT_CHECK_TIME, "{\"version\":1,\"isvProdId\":4}", "", {}});
    const testpki::KeyPair key = testpki::KeyPair::generate();
    const auto read = appraisal::EarSigningKey::read(key.privateKeyPem());
    ASSERT_TRUE(read.ok()) << read.error().message;
    // The reference points to what read owns, so read has to outlive every use of it, the threads
    // below included.
    const appraisal::EarSigningKey& signingKey = *read.value();
    EXPECT_EQ(signingKey.kid(), appraisal::readEarPublicKey(key.privateKeyPem()).value().kid);
    for (const auto profile : {appraisal::EarProfile::Current, appraisal::EarProfile::Dotted}) {
        appraisal::EarOptions options;
        options.signingKeyPem = key.privateKeyPem();
        // Without a fixed time the two tokens could be issued in different seconds, and their
        // claims would then differ.
        options.issuedAt = ISSUED_AT;
        options.nonce = "AAECAw";
        options.profile = profile;
        const auto fromPem = appraisal::buildEar(appraisal, options);
        const auto fromKey = appraisal::buildEar(appraisal, signingKey, options);
        ASSERT_TRUE(fromPem.ok() && fromKey.ok()) << appraisal::earProfileName(profile);
        const TokenParts pem = tokenParts(fromPem.value());
        const TokenParts once = tokenParts(fromKey.value());
        // The signatures themselves are not compared: ECDSA normally uses a fresh random number
        // each time, so two valid signatures of the same input differ.
        EXPECT_EQ(once.signingInput, pem.signingInput) << "the same header and claims, byte for byte";
        EXPECT_TRUE(es256Verifies(key.get(), once.signingInput, once.signature));
        // Changed after both tokens are made; the next profile starts with new options, so the
        // zero does not carry over.
        options.lifetimeSeconds = 0;
        const auto refused = appraisal::buildEar(appraisal, signingKey, options);
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error().kind, host::ErrorKind::InvalidArgument);
    }
    // No PEM text is set this time, so the tokens below depend on the key object alone.
    appraisal::EarOptions options;
    options.issuedAt = ISSUED_AT;
    constexpr int THREADS = 4;
    constexpr int TOKENS = 8;
    // All 32 places exist before the threads start. Each thread writes to its own elements and the
    // vector never grows meanwhile, so no lock is needed.
    std::vector<std::string> tokens(THREADS * TOKENS);
    {
        // A jthread joins when destroyed, so leaving this block waits for all signers. The tokens
        // must not be read before that.
        std::vector<std::jthread> signers;
        for (int t = 0; t < THREADS; ++t) {
            // The thread number is captured by value because the loop goes on changing t; the rest
            // is shared by reference and outlives the threads.
            signers.emplace_back([&, t] {
                for (int i = 0; i < TOKENS; ++i) {
                    const auto token = appraisal::buildEar(appraisal, signingKey, options);
                    // Thread 2 writes its token 3 to place 2 * 8 + 3 = 19. A failure is stored as
                    // an empty string and reported by the main thread afterwards.
                    tokens[static_cast<size_t>(t * TOKENS + i)] = token.ok() ? token.value() : std::string();
                }
            });
        }
    }
    for (const std::string& token : tokens) {
        ASSERT_FALSE(token.empty());
        const TokenParts parts = tokenParts(token);
        EXPECT_TRUE(es256Verifies(key.get(), parts.signingInput, parts.signature));
    }
}

TEST(Ear, ProfileNamesReadBackAsTheProfiles)
{
    for (const auto profile : {appraisal::EarProfile::Current, appraisal::EarProfile::Dotted}) {
        // Going there and back keeps the writing and the reading of names in step; a new profile
        // should be added to this list.
        EXPECT_EQ(appraisal::parseEarProfile(appraisal::earProfileName(profile)), profile);
    }
    EXPECT_EQ(appraisal::earProfileName(appraisal::EarProfile::Dotted), "veraison");
    // The enumerator's spelling is not a profile name, and the empty text below does not fall back
    // to a default.
    EXPECT_EQ(appraisal::parseEarProfile("Current"), std::nullopt);
    EXPECT_EQ(appraisal::parseEarProfile(""), std::nullopt);
}

} // namespace
} // namespace movra::zuv::verifytest
