// zuv-verify's two output forms of the same summaries.
#include "ExitCodes.h"
#include "HumanOutput.h"
#include "JsonOutput.h"

#include <gtest/gtest.h>

#include <rapidjson/document.h>

namespace movra::zuv::tools::verify {
namespace {

VerifySummary completedSummary()
{
    VerifySummary summary;
    summary.quotePath = "quote.bin";
    summary.collateralFolder = "collateral";
    summary.imagePath = "/lib/zuv/image.so";
    summary.checkDate = 1'767'225'600;
    summary.verification.result = JARN_SUCCESS;
    summary.verification.verdict = JARN_VERDICT_OUT_OF_DATE;
    summary.verification.expirationStatus = 1;
    host::SupplementalRecord record;
    record.facts.version = 1;
    record.facts.earliestIssueDate = 1'609'459'200;
    record.facts.pceSvn = 13;
    record.facts.pceId = 0x0102;
    record.facts.ppid.fill(0xAB);
    summary.verification.supplemental = record;
    summary.trustAnchor = {"/lib/zuv/image.so.trust-anchor.pem", true, "CN=Root", "C3C0", true, ""};
    summary.exitCode = EXIT_OTHER_VERDICT;
    return summary;
}

rapidjson::Document parsed(const std::string& text)
{
    rapidjson::Document document;
    document.Parse(text.c_str());
    EXPECT_FALSE(document.HasParseError()) << text;
    EXPECT_TRUE(document.IsObject()) << text;
    return document;
}

TEST(HumanOutput, ShowsNamesDatesAndTheSampleRootWarningOnAlignedLines)
{
    const std::string text = formatVerifyForPeople(completedSummary());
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
    EXPECT_EQ(text.find("verifier report"), std::string::npos);
}

TEST(HumanOutput, AnUnknownAnchorAndAFailedReportAreSaidPlainly)
{
    VerifySummary summary = completedSummary();
    summary.trustAnchor = {"x.pem", false, "", "", false, "no trust anchor file beside the image"};
    summary.reportRequested = true;
    host::ReportCheck check;
    check.reportDataMatches = false;
    check.platformResult = JARN_HOST_SUCCESS;
    summary.reportCheck = check;
    const std::string text = formatVerifyForPeople(summary);
    EXPECT_NE(text.find("trust anchor              unknown (no trust anchor file beside the image)\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("verifier report           DOES NOT HOLD (report data differs; platform check "
                        "JARN_HOST_SUCCESS)\n"),
              std::string::npos)
        << text;
}

TEST(JsonOutput, VerifyHasEveryField)
{
    const rapidjson::Document json = parsed(formatVerifyAsJson(completedSummary()));
    EXPECT_STREQ(json["command"].GetString(), "verify");
    EXPECT_STREQ(json["verdict"].GetString(), "JARN_VERDICT_OUT_OF_DATE");
    EXPECT_EQ(json["verdictCode"].GetUint(), 0xE002u);
    EXPECT_STREQ(json["result"].GetString(), "JARN_SUCCESS");
    EXPECT_STREQ(json["callStatus"].GetString(), "CALL_SUCCESS");
    EXPECT_EQ(json["collateralExpirationStatus"].GetUint(), 1u);
    EXPECT_STREQ(json["checkDate"].GetString(), "2026-01-01T00:00:00Z");
    EXPECT_EQ(json["checkDateSeconds"].GetInt64(), 1'767'225'600);
    EXPECT_STREQ(json["supplemental"]["earliestIssueDate"].GetString(), "2021-01-01T00:00:00Z");
    EXPECT_EQ(json["supplemental"]["pceSvn"].GetUint(), 13u);
    EXPECT_STREQ(json["supplemental"]["pceId"].GetString(), "0102");
    EXPECT_TRUE(json["trustAnchor"]["sampleRoot"].GetBool());
    EXPECT_TRUE(json["verifierReport"].IsNull());
    EXPECT_EQ(json["exitCode"].GetInt(), EXIT_OTHER_VERDICT);
}

TEST(JsonOutput, AFailedCallHasNoSupplementalData)
{
    VerifySummary summary = completedSummary();
    summary.verification.result = JARN_ERR_CERT_REVOKED;
    summary.verification.verdict = JARN_VERDICT_UNSPECIFIED;
    summary.verification.supplemental.reset();
    const rapidjson::Document json = parsed(formatVerifyAsJson(summary));
    EXPECT_STREQ(json["result"].GetString(), "JARN_ERR_CERT_REVOKED");
    EXPECT_EQ(json["resultCode"].GetUint(), 0xE031u);
    EXPECT_TRUE(json["supplemental"].IsNull());
}

TEST(JsonOutput, FmspcAndFailures)
{
    FmspcSummary fmspc{"q", "i", {{0x00, 0x90, 0x6E, 0xA1, 0x00, 0x00}, "processor"}};
    const rapidjson::Document answer = parsed(formatFmspcAsJson(fmspc));
    EXPECT_STREQ(answer["fmspc"].GetString(), "00906EA10000");
    EXPECT_STREQ(answer["caType"].GetString(), "processor");

    const FailureSummary failure{
        "verify", {host::ErrorKind::CallFailed, CALL_ERROR_INVALID_PARAMETER, "the \"call\""}, EXIT_CALL_FAILED};
    const rapidjson::Document error = parsed(formatFailureAsJson(failure));
    EXPECT_STREQ(error["error"]["kind"].GetString(), "CallFailed");
    EXPECT_STREQ(error["error"]["codeName"].GetString(), "CALL_ERROR_INVALID_PARAMETER");
    EXPECT_STREQ(error["error"]["message"].GetString(), "the \"call\"");
    EXPECT_EQ(error["exitCode"].GetInt(), EXIT_CALL_FAILED);
}

} // namespace
} // namespace movra::zuv::tools::verify
