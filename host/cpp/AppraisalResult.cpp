/*
 * Combines a quote verification, the decoded quote, the policy and the trust anchor into one
 * appraisal, and writes that appraisal as a JSON result. The work has two stages: makeAppraisal
 * gathers the inputs and takes the decision, then buildResultJson only reports what is stored and
 * decides nothing again. Between them a caller can fill in the nonce, the verifier report and the
 * tool version, which the first stage leaves at their initial values. The helpers for nested parts
 * write a value only, so the member name has to be written just before each call.
 */
#include "zuv/host/AppraisalResult.hpp"

#include "DecodedQuoteJson.h"
#include "Guarded.h"
#include "JsonWriting.h"
#include "zuv/host/HexText.hpp"
#include "zuv/host/Names.hpp"
#include "zuv/host/UtcDate.hpp"

namespace movra::zuv::host {

namespace {

// The switch has no default case; a value outside the three enumerators falls through to the
// strictest class rather than to an accepting one.
std::string_view decisionClassName(DecisionClass decisionClass)
{
    switch (decisionClass) {
    case DecisionClass::Accepted:
        return "ACCEPTED";
    case DecisionClass::NotAccepted:
        return "NOT_ACCEPTED";
    case DecisionClass::Untrustworthy:
        return "UNTRUSTWORTHY";
    }
    return "UNTRUSTWORTHY";
}

// Reasons keep the order in which the decision lists them.
void reasonsArray(json::Writer& writer, const std::vector<Reason>& reasons)
{
    writer.StartArray();
    for (const Reason& reason : reasons) {
        writer.StartObject();
        json::member(writer, "code", reason.code);
        json::member(writer, "message", reason.message);
        json::optionalMember(writer, "expected", reason.expected);
        json::optionalMember(writer, "found", reason.found);
        writer.EndObject();
    }
    writer.EndArray();
}

// Result and verdict are each written as a name and as a number, so a reader can still tell codes
// apart if a name is not specific.
void enclaveObject(json::Writer& writer, const QuoteVerification& verification)
{
    writer.StartObject();
    json::member(writer, "result", enclaveErrorName(verification.result));
    json::member(writer, "resultCode", verification.result);
    json::member(writer, "verdict", verdictName(verification.verdict));
    json::member(writer, "verdictCode", verification.verdict);
    // The member is present in either case: a number when the status is known, null when it is
    // not. The name is written as plain text, so exactly one value must follow it.
    json::text(writer, "collateralExpirationStatus");
    if (const auto status = knownExpirationStatus(verification)) {
        writer.Uint(*status);
    } else {
        writer.Null();
    }
    // The facts arrive as finished JSON and are inserted as an object, not as a quoted string.
    // Without supplemental data the member is null.
    if (verification.supplemental) {
        json::raw(writer, "supplemental", supplementalFactsJson(verification.supplemental->facts),
                  rapidjson::kObjectType);
    } else {
        json::text(writer, "supplemental");
        writer.Null();
    }
    writer.EndObject();
}

// The known flag selects the remaining members: subject, hash and sample-root flag when the anchor
// was read, otherwise only the problem.
void trustAnchorObject(json::Writer& writer, const TrustAnchor& anchor)
{
    writer.StartObject();
    json::boolMember(writer, "known", anchor.known);
    json::member(writer, "file", anchor.file);
    if (anchor.known) {
        json::member(writer, "subject", anchor.subject);
        json::member(writer, "sha256", anchor.sha256);
        json::boolMember(writer, "sampleRoot", anchor.sampleRoot);
    } else {
        json::member(writer, "problem", anchor.problem);
    }
    writer.EndObject();
}

void diagnosisArray(json::Writer& writer, std::span<const DiagnosisNote> diagnosis)
{
    writer.StartArray();
    for (const DiagnosisNote& note : diagnosis) {
        writer.StartObject();
        json::member(writer, "item", note.item);
        json::member(writer, "file", note.file);
        json::member(writer, "status", note.status);
        json::member(writer, "explanation", note.explanation);
        json::optionalMember(writer, "hint", note.hint);
        writer.EndObject();
    }
    writer.EndArray();
}

// Called only when a report was requested. Both the check and the report must be there before
// either is dereferenced; if one is missing, holds is still written, as false, with a problem
// text.
void verifierReportObject(json::Writer& writer, const RequestedReport& requested, const QuoteVerification& verification)
{
    writer.StartObject();
    if (requested.check && verification.verifierReport) {
        const ReportCheck& check = *requested.check;
        json::boolMember(writer, "holds", check.holds());
        json::boolMember(writer, "reportDataMatches", check.reportDataMatches);
        json::member(writer, "platformCheck", hostResultName(check.platformResult));
        json::member(writer, "expectedReportData", toHex(check.expected));
        json::member(writer, "reportData", toHex(check.actual));
        json::member(writer, "report", toHex(*verification.verifierReport));
    } else {
        json::boolMember(writer, "holds", false);
        json::member(writer, "problem", "not made: the verification did not complete");
    }
    writer.EndObject();
}

} // namespace

std::string_view hostLibraryVersion() noexcept
{
    return ZUV_HOST_LIBRARY_VERSION;
}

// A quote that cannot be decoded does not end the appraisal, as the decoded part just stays empty,
// but a failed policy digest does, and its error is returned. The function is noexcept, so the
// body runs inside guarded.
Result<Appraisal> makeAppraisal(const QuoteVerification& verification, std::span<const uint8_t> quote,
                                const AppraisalPolicy& policy, const TrustAnchor& trustAnchor,
                                int64_t checkDate) noexcept
{
    return guarded<Appraisal>([&]() -> Result<Appraisal> {
        Appraisal appraisal;
        appraisal.verification = verification;
        if (auto decoded = decodeQuote(quote); decoded.ok()) {
            appraisal.decoded = std::move(decoded).value();
        }
        appraisal.policy = policy;
        auto digest = policyDigest(policy);
        if (!digest.ok()) {
            return digest.error();
        }
        appraisal.policyDigest = std::move(digest).value();
        // The decision reads the decoded quote, so decoding has to come first. It uses the same
        // check date that is stored below and later reported.
        appraisal.decision = appraise(verification, appraisal.decoded, policy, checkDate);
        appraisal.trustAnchor = trustAnchor;
        appraisal.checkDate = checkDate;
        return appraisal;
    });
}

// The diagnosis is passed in separately because it is not part of the appraisal and has no
// influence on the decision.
Result<std::string> buildResultJson(const Appraisal& appraisal, std::span<const DiagnosisNote> diagnosis) noexcept
{
    return guarded<std::string>([&]() -> Result<std::string> {
        rapidjson::StringBuffer buffer;
        json::Writer writer(buffer);
        writer.StartObject();
        json::signedMember(writer, "schemaVersion", RESULT_SCHEMA_VERSION);
        json::boolMember(writer, "accepted", appraisal.decision.accepted);
        json::member(writer, "decisionClass", decisionClassName(appraisal.decision.decisionClass));
        json::text(writer, "reasons");
        reasonsArray(writer, appraisal.decision.reasons);
        // The same moment is given twice, as formatted UTC text and as a signed number of seconds.
        json::member(writer, "checkDate", formatUtcDate(appraisal.checkDate));
        json::signedMember(writer, "checkDateSeconds", appraisal.checkDate);
        json::text(writer, "enclave");
        enclaveObject(writer, appraisal.verification);
        json::text(writer, "quote");
        // The quote member is null when decoding failed. When fields are present, the trustworthy
        // flag precedes them; it is true for NotAccepted too, since a policy can turn down a quote
        // whose fields are still meaningful.
        if (appraisal.decoded) {
            writer.StartObject();
            // The fields are worth something only when the quote was verified and found trustworthy.
            json::boolMember(writer, "trustworthy", appraisal.decision.decisionClass != DecisionClass::Untrustworthy);
            decodedQuoteMembers(writer, *appraisal.decoded);
            writer.EndObject();
        } else {
            writer.Null();
        }
        // This comes from the same function whose output policyDigest hashes. The digest below was
        // stored earlier, so changing appraisal.policy after makeAppraisal would leave the two out
        // of step.
        json::raw(writer, "policy", canonicalPolicyJson(appraisal.policy), rapidjson::kObjectType);
        json::member(writer, "policyDigest", appraisal.policyDigest);
        json::text(writer, "trustAnchor");
        trustAnchorObject(writer, appraisal.trustAnchor);
        json::text(writer, "diagnosis");
        diagnosisArray(writer, diagnosis);
        json::optionalMember(writer, "nonce", appraisal.nonce);
        // Without a request the member is left out entirely, unlike the quote, which becomes null.
        // A request that could not be met still writes an object, with holds set to false.
        if (appraisal.verifierReport) {
            json::text(writer, "verifierReport");
            verifierReportObject(writer, *appraisal.verifierReport, appraisal.verification);
        }
        json::member(writer, "toolVersion", appraisal.toolVersion);
        writer.EndObject();
        return json::finished(buffer);
    });
}

} // namespace movra::zuv::host
