// zuv-verify's two output forms of the same summaries.
#include "ExitCodes.h"
#include "HumanOutput.h"
#include "JsonOutput.h"

#include <gtest/gtest.h>

#include <rapidjson/document.h>

namespace movra::zuv::tools::verify {
namespace {

// Builds a summary of a call that succeeded with an out-of-date verdict, as the common starting
// point of the tests. The policy keeps its defaults. Tests that change a field afterwards do not
// get a new decision, so they should check only what follows from the fields they changed.
VerifySummary completedSummary()
{
    VerifySummary summary;
    summary.quotePath = "quote.bin";
    summary.collateralFolder = "collateral";
    summary.imagePath = "/lib/zuv/image.so";
    appraisal::Appraisal& appraisal = summary.appraisal;
    // 1'767'225'600 is 2026-01-01T00:00:00Z and the issue date below, 1'609'459'200, is
    // 2021-01-01T00:00:00Z; the tests look for these texts.
    appraisal.checkDate = 1'767'225'600;
    appraisal.verification.result = JARN_SUCCESS;
    appraisal.verification.verdict = JARN_VERDICT_OUT_OF_DATE;
    appraisal.verification.expirationStatus = 1;
    host::SupplementalRecord record;
    record.facts.version = 1;
    record.facts.earliestIssueDate = 1'609'459'200;
    record.facts.pceSvn = 13;
    // Two different bytes make the order visible: 0x0102 must appear as 0102 and would show as
    // 0201 if it were swapped.
    record.facts.pceId = 0x0102;
    record.facts.ppid.fill(0xAB);
    appraisal.verification.supplemental = record;
    // The last string is the reason printed when the anchor is unknown, so it is empty here.
    appraisal.trustAnchor = {"/lib/zuv/image.so.trust-anchor.pem", true, "CN=Root", "C3C0", true, ""};
    appraisal.policyDigest = "sha256:" + std::string(64, '0');
    host::DecodedQuote decoded;
    decoded.header.version = 3;
    decoded.body.mrEnclave.fill(0xCD);
    decoded.body.isvSvn = 7;
    appraisal.decoded = decoded;
    // This must come after the fields above are set, because the decision is computed from their
    // values at this moment.
    appraisal.decision =
        appraisal::appraise(appraisal.verification, appraisal.decoded, appraisal.policy, appraisal.checkDate);
    // The exit code is set by hand and not derived from the decision, so the two have to be kept
    // in agreement here.
    summary.exitCode = EXIT_NOT_ACCEPTED;
    return summary;
}

std::string jsonText(const VerifySummary& summary)
{
    const auto json = formatVerifyAsJson(summary);
    EXPECT_TRUE(json.ok());
    // An EXPECT that fails does not stop the function, so the result is tested again before its
    // value is taken. The empty string returned otherwise then shows up as a parse error in
    // parsed().
    return json.ok() ? json.value() : std::string();
}

rapidjson::Document parsed(const std::string& text)
{
    rapidjson::Document document;
    // Parse copies the strings it finds into the document, so callers may pass a temporary text
    // and go on using the document after it is gone.
    document.Parse(text.c_str());
    EXPECT_FALSE(document.HasParseError()) << text;
    EXPECT_TRUE(document.IsObject()) << text;
    return document;
}

TEST(HumanOutput, ShowsNamesDatesAndTheSampleRootWarningOnAlignedLines)
{
    const std::string text = formatVerifyForPeople(completedSummary());
    // Most entries are whole lines with their padding: values start at column 26, also under the
    // indented labels, so "verdict" is followed by 19 spaces. The warning is given without its end
    // because its wording goes on.
    for (const char* expected :
         {"verdict                   JARN_VERDICT_OUT_OF_DATE (0xE002)\n",
          "call result               JARN_SUCCESS (0x0000)\n",
          "collateral expiration     1 (some collateral item has expired at the check date)\n",
          "check date                2026-01-01T00:00:00Z\n", "  earliest issue date     2021-01-01T00:00:00Z\n",
          "  PPID                    ABABABABABABABABABABABABABABABAB\n", "  PCE ID                  0102\n",
          "  subject                 CN=Root\n", "  warning: this is the sample root",
          "enclave image             /lib/zuv/image.so\n"}) {
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\nin:\n" << text;
    }
    // The summary carries no verifier report, and the line must then be absent instead of showing
    // an empty value.
    EXPECT_EQ(text.find("verifier report"), std::string::npos);
}

TEST(HumanOutput, AnUnknownAnchorAndAFailedReportAreSaidPlainly)
{
    VerifySummary summary = completedSummary();
    summary.appraisal.trustAnchor = {"x.pem", false, "", "", false, "no trust anchor file beside the image"};
    host::ReportCheck check;
    // One failed part is enough: the platform check succeeds, yet the report must be shown as not
    // holding, with both findings named.
    check.reportDataMatches = false;
    check.platformResult = JARN_HOST_SUCCESS;
    summary.appraisal.verifierReport = appraisal::RequestedReport{check};
    const std::string text = formatVerifyForPeople(summary);
    EXPECT_NE(text.find("trust anchor              unknown (no trust anchor file beside the image)\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("verifier report           DOES NOT HOLD (report data differs; platform check "
                        "JARN_HOST_SUCCESS)\n"),
              std::string::npos)
        << text;
}

TEST(JsonOutput, VerifyIsTheResultJsonOnOneLine)
{
    const std::string text = jsonText(completedSummary());
    // The first newline must be the last character, so the result stays one line that ends
    // properly.
    EXPECT_EQ(text.find('\n'), text.size() - 1) << text;
    const rapidjson::Document json = parsed(text);
    EXPECT_EQ(json["schemaVersion"].GetInt(), 1);
    EXPECT_FALSE(json["accepted"].GetBool());
    EXPECT_STREQ(json["decisionClass"].GetString(), "NOT_ACCEPTED");
    const auto& enclave = json["enclave"];
    EXPECT_STREQ(enclave["verdict"].GetString(), "JARN_VERDICT_OUT_OF_DATE");
    EXPECT_EQ(enclave["verdictCode"].GetUint(), 0xE002u);
    EXPECT_STREQ(enclave["result"].GetString(), "JARN_SUCCESS");
    EXPECT_EQ(enclave["collateralExpirationStatus"].GetUint(), 1u);
    EXPECT_STREQ(json["checkDate"].GetString(), "2026-01-01T00:00:00Z");
    EXPECT_EQ(json["checkDateSeconds"].GetInt64(), 1'767'225'600);
    EXPECT_STREQ(enclave["supplemental"]["earliestIssueDate"].GetString(), "2021-01-01T00:00:00Z");
    EXPECT_EQ(enclave["supplemental"]["pceSvn"].GetUint(), 13u);
    EXPECT_STREQ(enclave["supplemental"]["pceId"].GetString(), "0102");
    EXPECT_EQ(json["quote"]["body"]["isvSvn"].GetUint(), 7u);
    EXPECT_TRUE(json["trustAnchor"]["sampleRoot"].GetBool());
    EXPECT_FALSE(json.HasMember("verifierReport"));
}

TEST(JsonOutput, AFailedCallHasNoSupplementalData)
{
    // Result, verdict and supplemental data are changed together to describe a failed call. The
    // decision is still the one from completedSummary(), so the checks below read just the enclave
    // part.
    VerifySummary summary = completedSummary();
    host::QuoteVerification& verification = summary.appraisal.verification;
    verification.result = JARN_ERR_CERT_REVOKED;
    verification.verdict = JARN_VERDICT_UNSPECIFIED;
    verification.supplemental.reset();
    const rapidjson::Document json = parsed(jsonText(summary));
    EXPECT_STREQ(json["enclave"]["result"].GetString(), "JARN_ERR_CERT_REVOKED");
    EXPECT_EQ(json["enclave"]["resultCode"].GetUint(), 0xE031u);
    // Missing supplemental data stays in the output as null, whereas a missing verifierReport is
    // left out altogether.
    EXPECT_TRUE(json["enclave"]["supplemental"].IsNull());
}

TEST(JsonOutput, FmspcAndFailures)
{
    // The six bytes become twelve upper-case digits, with leading and trailing zeros kept: 00 90
    // 6E A1 00 00 gives 00906EA10000.
    FmspcSummary fmspc{"q", "i", {{0x00, 0x90, 0x6E, 0xA1, 0x00, 0x00}, "processor"}};
    const rapidjson::Document answer = parsed(formatFmspcAsJson(fmspc));
    EXPECT_STREQ(answer["fmspc"].GetString(), "00906EA10000");
    EXPECT_STREQ(answer["caType"].GetString(), "processor");

    // The quotation marks inside the message would end the JSON string early if they were not
    // escaped, so the text must survive being written and parsed again.
    const FailureSummary failure{
        "verify", {host::ErrorKind::CallFailed, CALL_ERROR_INVALID_PARAMETER, "the \"call\""}, EXIT_UNTRUSTWORTHY};
    const rapidjson::Document error = parsed(formatFailureAsJson(failure));
    EXPECT_STREQ(error["error"]["kind"].GetString(), "CallFailed");
    EXPECT_STREQ(error["error"]["codeName"].GetString(), "CALL_ERROR_INVALID_PARAMETER");
    EXPECT_STREQ(error["error"]["message"].GetString(), "the \"call\"");
    EXPECT_EQ(error["exitCode"].GetInt(), EXIT_UNTRUSTWORTHY);
}

} // namespace
} // namespace movra::zuv::tools::verify
