#include "JsonOutput.h"

#include "ExitCodes.h"
#include "HexText.h"
#include "UtcDate.h"
#include "zuv/host/Names.hpp"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace movra::zuv::tools::verify {

namespace {

using JsonWriter = rapidjson::Writer<rapidjson::StringBuffer>;

void text(JsonWriter& writer, std::string_view value)
{
    writer.String(value.data(), static_cast<rapidjson::SizeType>(value.size()));
}

void member(JsonWriter& writer, std::string_view key, std::string_view value)
{
    text(writer, key);
    text(writer, value);
}

void member(JsonWriter& writer, std::string_view key, uint64_t value)
{
    text(writer, key);
    writer.Uint64(value);
}

void signedMember(JsonWriter& writer, std::string_view key, int64_t value)
{
    text(writer, key);
    writer.Int64(value);
}

void boolMember(JsonWriter& writer, std::string_view key, bool value)
{
    text(writer, key);
    writer.Bool(value);
}

void dateMembers(JsonWriter& writer, std::string_view key, int64_t seconds)
{
    member(writer, key, formatUtcDate(seconds));
    signedMember(writer, std::string(key) + "Seconds", seconds);
}

void trustAnchorObject(JsonWriter& writer, const TrustAnchor& anchor)
{
    writer.StartObject();
    boolMember(writer, "known", anchor.known);
    member(writer, "file", anchor.file);
    if (anchor.known) {
        member(writer, "subject", anchor.subject);
        member(writer, "sha256", anchor.sha256);
        boolMember(writer, "sampleRoot", anchor.sampleRoot);
    } else {
        member(writer, "problem", anchor.problem);
    }
    writer.EndObject();
}

void reportObject(JsonWriter& writer, const VerifySummary& summary)
{
    if (!summary.reportRequested) {
        writer.Null();
        return;
    }
    writer.StartObject();
    boolMember(writer, "requested", true);
    if (summary.reportCheck && summary.verification.verifierReport) {
        const host::ReportCheck& check = *summary.reportCheck;
        boolMember(writer, "holds", check.holds());
        boolMember(writer, "reportDataMatches", check.reportDataMatches);
        member(writer, "platformCheck", host::hostResultName(check.platformResult));
        member(writer, "expectedReportData", toHex(check.expected));
        member(writer, "reportData", toHex(check.actual));
        member(writer, "report", toHex(*summary.verification.verifierReport));
    } else {
        boolMember(writer, "holds", false);
        member(writer, "problem", "not made: the verification did not complete");
    }
    writer.EndObject();
}

std::string finished(const rapidjson::StringBuffer& buffer)
{
    return std::string(buffer.GetString(), buffer.GetSize()) + "\n";
}

} // namespace

std::string formatVerifyAsJson(const VerifySummary& summary)
{
    const host::QuoteVerification& verification = summary.verification;
    rapidjson::StringBuffer buffer;
    JsonWriter writer(buffer);
    writer.StartObject();
    member(writer, "command", "verify");
    member(writer, "quote", summary.quotePath);
    member(writer, "collateral", summary.collateralFolder);
    member(writer, "enclaveImage", summary.imagePath);
    dateMembers(writer, "checkDate", summary.checkDate);
    member(writer, "callStatus", host::callStatusName(CALL_SUCCESS));
    member(writer, "result", host::enclaveErrorName(verification.result));
    member(writer, "resultCode", verification.result);
    member(writer, "verdict", host::verdictName(verification.verdict));
    member(writer, "verdictCode", verification.verdict);
    member(writer, "collateralExpirationStatus", verification.expirationStatus);
    text(writer, "supplemental");
    if (verification.supplemental) {
        const std::string facts = host::supplementalFactsJson(verification.supplemental->facts);
        writer.RawValue(facts.data(), facts.size(), rapidjson::kObjectType);
    } else {
        writer.Null();
    }
    text(writer, "trustAnchor");
    trustAnchorObject(writer, summary.trustAnchor);
    text(writer, "verifierReport");
    reportObject(writer, summary);
    signedMember(writer, "exitCode", summary.exitCode);
    writer.EndObject();
    return finished(buffer);
}

std::string formatFmspcAsJson(const FmspcSummary& summary)
{
    rapidjson::StringBuffer buffer;
    JsonWriter writer(buffer);
    writer.StartObject();
    member(writer, "command", "fmspc");
    member(writer, "quote", summary.quotePath);
    member(writer, "enclaveImage", summary.imagePath);
    member(writer, "fmspc", toHex(summary.answer.fmspc));
    member(writer, "caType", summary.answer.caType);
    signedMember(writer, "exitCode", EXIT_VERIFIED_OK);
    writer.EndObject();
    return finished(buffer);
}

std::string formatFailureAsJson(const FailureSummary& summary)
{
    rapidjson::StringBuffer buffer;
    JsonWriter writer(buffer);
    writer.StartObject();
    member(writer, "command", summary.command);
    text(writer, "error");
    writer.StartObject();
    member(writer, "kind", host::errorKindName(summary.error.kind));
    member(writer, "code", summary.error.code);
    text(writer, "codeName");
    switch (summary.error.kind) {
    case host::ErrorKind::ImageNotLoaded:
        text(writer, host::hostResultName(static_cast<int>(summary.error.code)));
        break;
    case host::ErrorKind::CallFailed:
        text(writer, host::callStatusName(summary.error.code));
        break;
    case host::ErrorKind::EnclaveFailed:
        text(writer, host::enclaveErrorName(summary.error.code));
        break;
    default:
        writer.Null();
        break;
    }
    member(writer, "message", summary.error.message);
    writer.EndObject();
    signedMember(writer, "exitCode", summary.exitCode);
    writer.EndObject();
    return finished(buffer);
}

} // namespace movra::zuv::tools::verify
