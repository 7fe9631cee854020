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

void vectorMember(host::json::Writer& writer, std::string_view name, int value)
{
    if (value != 0) {
        host::json::text(writer, name);
        writer.Int(value);
    }
}

std::string claimsJson(const Appraisal& appraisal, const EarAppraisal& ear, const EarOptions& options)
{
    rapidjson::StringBuffer buffer;
    host::json::Writer writer(buffer);
    writer.StartObject();
    host::json::member(writer, "eat_profile", EAR_PROFILE);
    host::json::signedMember(writer, "iat", options.issuedAt);
    host::json::text(writer, "ear_verifier_id");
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
    host::json::member(writer, "ear_status", ear.status);
    host::json::text(writer, "ear_trustworthiness_vector");
    writer.StartObject();
    vectorMember(writer, "instance-identity", ear.vector.instanceIdentity);
    vectorMember(writer, "configuration", ear.vector.configuration);
    vectorMember(writer, "executables", ear.vector.executables);
    vectorMember(writer, "hardware", ear.vector.hardware);
    vectorMember(writer, "sourced-data", ear.vector.sourcedData);
    writer.EndObject();
    host::json::text(writer, "ear_appraisal_policy_ids");
    writer.StartArray();
    host::json::text(writer, appraisal.policyDigest);
    writer.EndArray();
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
    writer.EndObject();
    writer.EndObject();
    writer.EndObject();
    return host::json::finished(buffer);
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

host::Result<std::string> buildEar(const Appraisal& appraisal, const EarOptions& options) noexcept
{
    return host::guarded<std::string>([&]() -> host::Result<std::string> {
        auto key = readP256SigningKey(options.signingKeyPem);
        if (!key.ok()) {
            return key.error();
        }
        const std::string signingInput = base64Url(R"({"alg":"ES256","typ":"JWT"})") + "." +
                                         base64Url(claimsJson(appraisal, earAppraisal(appraisal), options));
        auto signature = signEs256(*key.value(), signingInput);
        if (!signature.ok()) {
            return signature.error();
        }
        return signingInput + "." + base64Url(signature.value());
    });
}

} // namespace movra::zuv::appraisal
