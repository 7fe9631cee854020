/*
 * Joins a verification, a quote and a policy into one Appraisal and renders it as the JSON result.
 * makeAppraisal decodes the quote, digests the policy and takes the decision; resultJson writes
 * what it finds there and does not judge again. The helpers named for an object or array write a
 * value only, so the caller must write the key just before calling them. makeAppraisal leaves the
 * diagnosis, nonce, request ID, verifier report and tool version untouched, so they have to be
 * filled in before the JSON is built.
 */
#include "zuv/appraisal/AppraisalResult.hpp"

#include "DecodedQuoteJson.h"
#include "host/Guarded.h"
#include "host/JsonWriting.h"
#include "zuv/host/HexText.hpp"
#include "zuv/host/JsonInput.hpp"
#include "zuv/host/Names.hpp"
#include "zuv/host/UtcDate.hpp"

#include <rapidjson/document.h>

namespace movra::zuv::appraisal {

namespace {

std::string_view decisionClassName(DecisionClass decisionClass)
{
    // Without a default label a compiler can warn when a new enumerator is not handled. The return
    // after the switch covers a value outside the enumeration and falls back to the strictest
    // class.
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

void reasonsArray(host::json::Writer& writer, const std::vector<Reason>& reasons)
{
    writer.StartArray();
    for (const Reason& reason : reasons) {
        writer.StartObject();
        host::json::member(writer, "code", reason.code);
        host::json::member(writer, "message", reason.message);
        host::json::optionalMember(writer, "expected", reason.expected);
        host::json::optionalMember(writer, "found", reason.found);
        writer.EndObject();
    }
    writer.EndArray();
}

// Names are written for people and codes for programs, side by side, so a code without a familiar
// name is still readable from the result.
void enclaveObject(host::json::Writer& writer, const host::QuoteVerification& verification)
{
    writer.StartObject();
    host::json::member(writer, "result", host::enclaveErrorName(verification.result));
    host::json::member(writer, "resultCode", verification.result);
    host::json::member(writer, "verdict", host::verdictName(verification.verdict));
    host::json::member(writer, "verdictCode", verification.verdict);
    // In rapidjson a string written where a key is due is the key, so text serves here and the
    // next value written belongs to it.
    host::json::text(writer, "collateralExpirationStatus");
    // Null says that the status is unknown, which differs from 0: after some failures the number
    // cannot be told from a mere failure value.
    if (const auto status = knownExpirationStatus(verification)) {
        writer.Uint(*status);
    } else {
        writer.Null();
    }
    // The key is present in both branches, so readers can test for null and need not test for a
    // missing member.
    if (verification.supplemental) {
        host::json::raw(writer, "supplemental", host::supplementalFactsJson(verification.supplemental->facts),
                        rapidjson::kObjectType);
    } else {
        host::json::text(writer, "supplemental");
        writer.Null();
    }
    writer.EndObject();
}

// The flag known decides which members follow: subject, sha256 and sampleRoot when it is true,
// problem when it is false. Readers have to look at it first.
void trustAnchorObject(host::json::Writer& writer, const host::TrustAnchor& anchor)
{
    writer.StartObject();
    host::json::boolMember(writer, "known", anchor.known);
    host::json::member(writer, "file", anchor.file);
    if (anchor.known) {
        host::json::member(writer, "subject", anchor.subject);
        host::json::member(writer, "sha256", anchor.sha256);
        host::json::boolMember(writer, "sampleRoot", anchor.sampleRoot);
    } else {
        host::json::member(writer, "problem", anchor.problem);
    }
    writer.EndObject();
}

void diagnosisArray(host::json::Writer& writer, std::span<const DiagnosisNote> diagnosis)
{
    writer.StartArray();
    for (const DiagnosisNote& note : diagnosis) {
        writer.StartObject();
        host::json::member(writer, "item", note.item);
        host::json::member(writer, "file", note.file);
        host::json::member(writer, "status", note.status);
        host::json::member(writer, "explanation", note.explanation);
        host::json::optionalMember(writer, "hint", note.hint);
        writer.EndObject();
    }
    writer.EndArray();
}

void verifierReportObject(host::json::Writer& writer, const RequestedReport& requested,
                          const host::QuoteVerification& verification)
{
    writer.StartObject();
    // Both parts are needed, as the branch dereferences each of them. If either is absent, the
    // object still says that holds is false, so a requested report that was not made cannot pass
    // for a good one.
    if (requested.check && verification.verifierReport) {
        const host::ReportCheck& check = *requested.check;
        host::json::boolMember(writer, "holds", check.holds());
        host::json::boolMember(writer, "reportDataMatches", check.reportDataMatches);
        host::json::member(writer, "platformCheck", host::hostResultName(check.platformResult));
        host::json::member(writer, "expectedReportData", host::toHex(check.expected));
        host::json::member(writer, "reportData", host::toHex(check.actual));
        host::json::member(writer, "report", host::toHex(*verification.verifierReport));
    } else {
        host::json::boolMember(writer, "holds", false);
        host::json::member(writer, "problem", "not made: the verification did not complete");
    }
    writer.EndObject();
}

} // namespace

// The steps depend on each other: the decision reads the decoded quote, so decoding comes first.
// Exceptions from the copies are handled by host::guarded, since the function itself is noexcept.
host::Result<Appraisal> makeAppraisal(const host::QuoteVerification& verification, std::span<const uint8_t> quote,
                                      const AppraisalPolicy& policy, const host::TrustAnchor& trustAnchor,
                                      int64_t checkDate) noexcept
{
    return host::guarded<Appraisal>([&]() -> host::Result<Appraisal> {
        Appraisal appraisal;
        appraisal.verification = verification;
        // A quote that cannot be decoded is no error here: decoded stays empty, and appraise adds
        // a reason for it if the policy has enclave fields to check and the quote is not already
        // untrustworthy.
        if (auto decoded = host::decodeQuote(quote); decoded.ok()) {
            appraisal.decoded = std::move(decoded).value();
        }
        appraisal.policy = policy;
        auto digest = policyDigest(policy);
        // Without a digest there is no appraisal, so a result cannot name a policy it failed to
        // identify.
        if (!digest.ok()) {
            return digest.error();
        }
        appraisal.policyDigest = std::move(digest).value();
        appraisal.decision = appraise(verification, appraisal.decoded, policy, checkDate);
        appraisal.trustAnchor = trustAnchor;
        appraisal.checkDate = checkDate;
        return appraisal;
    });
}

namespace {

// The result object, with id as its first member when there is one.
std::string resultJson(const Appraisal& appraisal, const rapidjson::Value* id)
{
    rapidjson::StringBuffer buffer;
    host::json::Writer writer(buffer);
    writer.StartObject();
    if (id != nullptr) {
        host::json::text(writer, "id");
        // Accept replays the parsed value into the writer with its JSON type, so an id of 7 stays
        // a number and "7" stays a string.
        id->Accept(writer);
    }
    host::json::signedMember(writer, "schemaVersion", RESULT_SCHEMA_VERSION);
    host::json::boolMember(writer, "accepted", appraisal.decision.accepted);
    host::json::member(writer, "decisionClass", decisionClassName(appraisal.decision.decisionClass));
    host::json::text(writer, "reasons");
    reasonsArray(writer, appraisal.decision.reasons);
    host::json::member(writer, "checkDate", host::formatUtcDate(appraisal.checkDate));
    host::json::signedMember(writer, "checkDateSeconds", appraisal.checkDate);
    host::json::text(writer, "enclave");
    enclaveObject(writer, appraisal.verification);
    host::json::text(writer, "quote");
    // A quote that a policy merely refuses still counts as trustworthy here: only the
    // Untrustworthy class makes the flag false. An undecoded quote is written as null.
    if (appraisal.decoded) {
        writer.StartObject();
        // The fields are worth something only when the quote was verified and found trustworthy.
        host::json::boolMember(writer, "trustworthy", appraisal.decision.decisionClass != DecisionClass::Untrustworthy);
        decodedQuoteMembers(writer, *appraisal.decoded);
        writer.EndObject();
    } else {
        writer.Null();
    }
    // This is the same canonical text that policyDigest hashes, so defaults appear in it even
    // where the policy left them out.
    host::json::raw(writer, "policy", canonicalPolicyJson(appraisal.policy), rapidjson::kObjectType);
    host::json::member(writer, "policyDigest", appraisal.policyDigest);
    host::json::text(writer, "trustAnchor");
    trustAnchorObject(writer, appraisal.trustAnchor);
    host::json::text(writer, "diagnosis");
    diagnosisArray(writer, appraisal.diagnosis);
    host::json::optionalMember(writer, "nonce", appraisal.nonce);
    host::json::optionalMember(writer, "requestId", appraisal.requestId);
    // A report that was not requested leaves no member behind, unlike one that was requested and
    // not made, which is written with its problem.
    if (appraisal.verifierReport) {
        host::json::text(writer, "verifierReport");
        verifierReportObject(writer, *appraisal.verifierReport, appraisal.verification);
    }
    host::json::member(writer, "toolVersion", appraisal.toolVersion);
    writer.EndObject();
    return host::json::finished(buffer);
}

} // namespace

host::Result<std::string> buildResultJson(const Appraisal& appraisal) noexcept
{
    return host::guarded<std::string>([&]() -> host::Result<std::string> { return resultJson(appraisal, nullptr); });
}

// The id arrives as JSON text and is parsed before anything is written, so text that does not
// parse gives invalidArgument and no partial result.
host::Result<std::string> buildResultJson(const Appraisal& appraisal, std::string_view requestIdJson) noexcept
{
    return host::guarded<std::string>([&]() -> host::Result<std::string> {
        rapidjson::Document id;
        if (const auto problem = host::parseJsonInput(requestIdJson, id)) {
            return host::invalidArgument("the request's id: " + problem->describe("the id"));
        }
        // resultJson only borrows the document through the pointer, and id outlives the call.
        return resultJson(appraisal, &id);
    });
}

} // namespace movra::zuv::appraisal
