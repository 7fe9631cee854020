#include "zuv/appraisal/Ear.hpp"

#include "DecodedQuoteJson.h"
#include "EarSigning.h"
#include "host/Guarded.h"
#include "host/JsonWriting.h"
#include "zuv/JarnTypes.h"

#include <algorithm>

namespace movra::zuv::appraisal {

namespace {

// The claims of ar4si used here.
constexpr int AFFIRMING = 2;        // recognised, approved, genuine, from trusted sources
constexpr int WARNING = 32;         // genuine but with known vulnerabilities; expired sources
constexpr int CONTRAINDICATED = 96; // contraindicated
constexpr int NOT_RECOGNISED = 97;  // instance identity not recognised
constexpr int CRYPTO_FAILED = 99;   // cryptographic validation of the evidence failed

enum class Tier { None, Affirming, Warning, Contraindicated };

Tier tierOf(int claim)
{
    if (claim >= 96) {
        return Tier::Contraindicated;
    }
    if (claim >= 32) {
        return Tier::Warning;
    }
    return claim >= 2 ? Tier::Affirming : Tier::None;
}

// Keeps the worse of two claims of one category.
void claim(int& category, int value)
{
    if (tierOf(value) > tierOf(category) || (tierOf(value) == tierOf(category) && value > category)) {
        category = value;
    }
}

bool hasReason(const Decision& decision, std::string_view code)
{
    return std::any_of(decision.reasons.begin(), decision.reasons.end(),
                       [&](const Reason& reason) { return reason.code == code; });
}

// The claim names of a profile.
struct ClaimNames {
    std::string_view profile;
    std::string_view verifierId;
    std::string_view status;
    std::string_view vector;
    std::string_view policyIds;
    bool policyIdList;     // the policy ids as an array (else the one id as a string)
    bool appraisalDetails; // ear_attester_claims and ear_verifier_claims, which the dotted profile has not
};

constexpr ClaimNames CURRENT_NAMES{
    EAR_PROFILE, "ear_verifier_id", "ear_status", "ear_trustworthiness_vector", "ear_appraisal_policy_ids", true, true};
constexpr ClaimNames DOTTED_NAMES{EAR_DOTTED_PROFILE,
                                  "ear.verifier-id",
                                  "ear.status",
                                  "ear.trustworthiness-vector",
                                  "ear.appraisal-policy-id",
                                  false,
                                  false};

void vectorMember(host::json::Writer& writer, std::string_view name, int value)
{
    if (value != 0) {
        host::json::text(writer, name);
        writer.Int(value);
    }
}

// ear_attester_claims (the decoded quote, when there is one) and ear_verifier_claims.
void appraisalDetails(host::json::Writer& writer, const Appraisal& appraisal)
{
    if (appraisal.decoded) {
        host::json::text(writer, "ear_attester_claims");
        writer.StartObject();
        decodedQuoteMembers(writer, *appraisal.decoded);
        writer.EndObject();
    }
    host::json::text(writer, "ear_verifier_claims");
    writer.StartObject();
    host::json::boolMember(writer, "accepted", appraisal.decision.accepted);
    host::json::text(writer, "reasons");
    writer.StartArray();
    for (const Reason& reason : appraisal.decision.reasons) {
        host::json::text(writer, reason.code);
    }
    writer.EndArray();
    writer.EndObject();
}

std::string claimsJson(const Appraisal& appraisal, const EarAppraisal& ear, const EarOptions& options)
{
    const ClaimNames& names = options.profile == EarProfile::Dotted ? DOTTED_NAMES : CURRENT_NAMES;
    rapidjson::StringBuffer buffer;
    host::json::Writer writer(buffer);
    writer.StartObject();
    host::json::member(writer, "eat_profile", names.profile);
    host::json::signedMember(writer, "iat", options.issuedAt);
    host::json::signedMember(writer, "exp", options.issuedAt + options.lifetimeSeconds);
    host::json::text(writer, names.verifierId);
    writer.StartObject();
    host::json::member(writer, "build",
                       options.build.empty() ? "zuv-verify " + std::string(host::hostLibraryVersion()) : options.build);
    host::json::member(writer, "developer", options.developer);
    writer.EndObject();
    host::json::optionalMember(writer, "eat_nonce", options.nonce);
    host::json::text(writer, "submods");
    writer.StartObject();
    host::json::text(writer, EAR_SUBMODULE);
    writer.StartObject();
    host::json::member(writer, names.status, ear.status);
    host::json::text(writer, names.vector);
    writer.StartObject();
    vectorMember(writer, "instance-identity", ear.vector.instanceIdentity);
    vectorMember(writer, "configuration", ear.vector.configuration);
    vectorMember(writer, "executables", ear.vector.executables);
    vectorMember(writer, "hardware", ear.vector.hardware);
    vectorMember(writer, "sourced-data", ear.vector.sourcedData);
    writer.EndObject();
    host::json::text(writer, names.policyIds);
    if (names.policyIdList) {
        writer.StartArray();
        if (appraisal.policyId) {
            host::json::text(writer, "policy:" + *appraisal.policyId);
        }
    }
    host::json::text(writer, appraisal.policyDigest);
    if (names.policyIdList) {
        writer.EndArray();
    }
    if (names.appraisalDetails) {
        appraisalDetails(writer, appraisal);
    }
    writer.EndObject();
    writer.EndObject();
    writer.EndObject();
    return host::json::finished(buffer);
}

// The refusal of a lifetime out of range; nullopt for one in range.
std::optional<host::Error> lifetimeProblem(const EarOptions& options)
{
    if (options.lifetimeSeconds >= 1 && options.lifetimeSeconds <= MAX_EAR_LIFETIME_SECONDS) {
        return std::nullopt;
    }
    return host::Error{host::ErrorKind::InvalidArgument, 0,
                       "the result's lifetime must be 1 to " + std::to_string(MAX_EAR_LIFETIME_SECONDS) + " seconds"};
}

} // namespace

EarAppraisal earAppraisal(const Appraisal& appraisal)
{
    const host::QuoteVerification& verification = appraisal.verification;
    const Decision& decision = appraisal.decision;
    const AppraisalPolicy& policy = appraisal.policy;
    TrustworthinessVector vector;

    if (!verification.completed() || verification.verdict == JARN_VERDICT_UNSPECIFIED ||
        verification.verdict == JARN_VERDICT_INVALID_SIGNATURE) {
        claim(vector.hardware, CRYPTO_FAILED);
    } else if (verification.verdict == JARN_VERDICT_REVOKED) {
        claim(vector.hardware, CONTRAINDICATED);
    } else {
        const bool verdictAccepted = !hasReason(decision, reason::VERDICT_NOT_ACCEPTED);
        const int known = verdictAccepted ? WARNING : CONTRAINDICATED;
        const uint32_t verdict = verification.verdict;
        const bool outOfDate = verdict == JARN_VERDICT_OUT_OF_DATE || verdict == JARN_VERDICT_OUT_OF_DATE_CONFIG_NEEDED;
        const bool configNeeded =
            verdict == JARN_VERDICT_CONFIG_NEEDED || verdict == JARN_VERDICT_OUT_OF_DATE_CONFIG_NEEDED;
        claim(vector.hardware, outOfDate ? known : AFFIRMING);
        claim(vector.configuration, configNeeded ? known : AFFIRMING);

        if (hasReason(decision, reason::ATTRIBUTES_MISMATCH) || hasReason(decision, reason::MISCSELECT_MISMATCH)) {
            claim(vector.configuration, CONTRAINDICATED);
        }
        if (hasReason(decision, reason::MRENCLAVE_MISMATCH) || hasReason(decision, reason::MRSIGNER_MISMATCH) ||
            hasReason(decision, reason::ISVSVN_TOO_LOW) || hasReason(decision, reason::QUOTE_NOT_DECODED)) {
            claim(vector.executables, CONTRAINDICATED);
        } else if (policy.mrEnclave || policy.mrSigner || policy.minIsvSvn) {
            claim(vector.executables, AFFIRMING);
        }
        if (hasReason(decision, reason::ISVPRODID_MISMATCH) || hasReason(decision, reason::REPORTDATA_MISMATCH)) {
            claim(vector.instanceIdentity, NOT_RECOGNISED);
        } else if (policy.isvProdId || policy.reportData) {
            claim(vector.instanceIdentity, AFFIRMING);
        }
    }

    // A quote that does not bind the challenge may be a replay: whatever it proves, it is not
    // known to come from this session's attester.
    if (hasReason(decision, reason::NONCE_MISMATCH)) {
        claim(vector.instanceIdentity, CONTRAINDICATED);
    }

    if (hasReason(decision, reason::COLLATERAL_EXPIRED) || hasReason(decision, reason::COLLATERAL_NOT_YET_ISSUED)) {
        claim(vector.sourcedData, CONTRAINDICATED);
    } else if (knownExpirationStatus(verification) == 1u) {
        claim(vector.sourcedData, WARNING); // expired, and the policy allows it
    } else if (verification.completed()) {
        claim(vector.sourcedData, AFFIRMING);
    }

    Tier worst = Tier::None;
    for (const int value :
         {vector.instanceIdentity, vector.configuration, vector.executables, vector.hardware, vector.sourcedData}) {
        worst = std::max(worst, tierOf(value));
    }
    constexpr std::string_view TIER_NAMES[] = {"none", "affirming", "warning", "contraindicated"};
    return EarAppraisal{std::string(TIER_NAMES[static_cast<int>(worst)]), vector};
}

std::optional<EarProfile> parseEarProfile(std::string_view name) noexcept
{
    if (name == EAR_PROFILE_NAMES[0]) {
        return EarProfile::Current;
    }
    if (name == EAR_PROFILE_NAMES[1]) {
        return EarProfile::Dotted;
    }
    return std::nullopt;
}

std::string_view earProfileName(EarProfile profile) noexcept
{
    return EAR_PROFILE_NAMES[profile == EarProfile::Dotted ? 1 : 0];
}

struct EarSigningKey::Held {
    openssl::EvpPkeyPtr key;
    std::string kid;
    std::string encodedHeader; // base64url of {"alg":"ES256","typ":"JWT","kid":kid}
};

EarSigningKey::EarSigningKey(std::unique_ptr<const Held> held) noexcept : held_(std::move(held)) {}

EarSigningKey::~EarSigningKey() = default;

const std::string& EarSigningKey::kid() const noexcept
{
    return held_->kid;
}

host::Result<std::shared_ptr<const EarSigningKey>> EarSigningKey::read(std::string_view signingKeyPem) noexcept
{
    using Read = std::shared_ptr<const EarSigningKey>;
    return host::guarded<Read>([&]() -> host::Result<Read> {
        auto key = readP256SigningKey(signingKeyPem);
        if (!key.ok()) {
            return key.error();
        }
        auto publicKey = earPublicKeyOf(*key.value());
        if (!publicKey.ok()) {
            return publicKey.error();
        }
        rapidjson::StringBuffer header;
        host::json::Writer writer(header);
        writer.StartObject();
        host::json::member(writer, "alg", "ES256");
        host::json::member(writer, "typ", "JWT");
        host::json::member(writer, "kid", publicKey.value().kid);
        writer.EndObject();
        auto held = std::make_unique<EarSigningKey::Held>();
        held->key = std::move(key).value();
        held->kid = std::move(publicKey.value().kid);
        held->encodedHeader = base64Url(host::json::finished(header));
        return std::make_shared<const EarSigningKey>(std::move(held));
    });
}

host::Result<bool> checkEarSigningKey(std::string_view signingKeyPem) noexcept
{
    return host::guarded<bool>([&]() -> host::Result<bool> {
        const auto key = readP256SigningKey(signingKeyPem);
        if (!key.ok()) {
            return key.error();
        }
        return true;
    });
}

host::Result<std::string> buildEar(const Appraisal& appraisal, const EarSigningKey& key,
                                   const EarOptions& options) noexcept
{
    return host::guarded<std::string>([&]() -> host::Result<std::string> {
        if (auto problem = lifetimeProblem(options)) {
            return std::move(*problem);
        }
        const EarSigningKey::Held& held = key.held();
        const std::string claims = claimsJson(appraisal, earAppraisal(appraisal), options);
        // header "." claims "." signature, written into one string: the signing input is its start.
        std::string token;
        token.reserve(held.encodedHeader.size() + 1 + (claims.size() * 4 + 2) / 3 + 1 + 86);
        token += held.encodedHeader;
        token += '.';
        appendBase64Url(token, claims);
        auto signature = signEs256(*held.key, token);
        if (!signature.ok()) {
            return signature.error();
        }
        token += '.';
        appendBase64Url(token, signature.value());
        return token;
    });
}

host::Result<std::string> buildEar(const Appraisal& appraisal, const EarOptions& options) noexcept
{
    if (auto problem = lifetimeProblem(options)) {
        return std::move(*problem);
    }
    auto key = EarSigningKey::read(options.signingKeyPem);
    if (!key.ok()) {
        return key.error();
    }
    return buildEar(appraisal, *key.value(), options);
}

} // namespace movra::zuv::appraisal
