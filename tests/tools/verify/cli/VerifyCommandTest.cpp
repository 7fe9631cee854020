// zuv-verify verify on sets that zuv-testpki writes under the build's sample root: each fault
// gives its verdict or error, its exit status and its JSON fields.
#include "RunProgram.h"
#include "zuv/JarnTypes.h"

#include <gtest/gtest.h>

#include <rapidjson/document.h>

namespace movra::zuv::verifytest {
namespace {

// Runs the zuv-verify program as a child process and judges it by its exit status, its JSON and
// its text for people. The parameterised cases have the zuv-testpki program write a set with one
// chosen fault into a scratch folder, then verify that set. The remaining tests use the sample set
// in ZUV_SAMPLE_DIR. All but one pass this fixed date, which keeps the expected outcome
// independent of the day the tests run.
constexpr const char* CHECK_DATE = "2026-01-01T00:00:00Z";

// GoogleTest's ASSERT macros cannot be used in a function that returns a value, so this one
// records failures and still returns. Callers therefore assert IsObject() again before indexing,
// because RapidJSON's operator[] requires an object.
rapidjson::Document jsonOf(const ProgramRun& run)
{
    rapidjson::Document document;
    // Parse copies the strings into the document, so the result stays usable after run is gone.
    document.Parse(run.out.c_str());
    EXPECT_FALSE(document.HasParseError()) << run.out << run.err;
    EXPECT_TRUE(document.IsObject()) << run.out;
    return document;
}

// One fault and what it must lead to. result and verdict are separate answers: a broken quote
// signature gives JARN_SUCCESS with the verdict JARN_VERDICT_INVALID_SIGNATURE, while a broken TCB
// information signature makes the call itself return an error and leaves the verdict unspecified.
struct SetCase {
    const char* name;
    // Appended after the output folder and root arguments that writeSetUnderSampleRoot supplies;
    // an empty list gives the set without a fault.
    std::vector<std::string> testpkiOptions;
    int exitCode;
    const char* decisionClass;
    const char* result;
    const char* verdict;
    unsigned expirationStatus;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter; without it,
// failures would show the struct as raw bytes.
void PrintTo(const SetCase& c, std::ostream* out)
{
    *out << c.name;
}

class VerifySet : public ::testing::TestWithParam<SetCase> {};

TEST_P(VerifySet, GivesItsVerdictOrErrorAndExitStatus)
{
    const SetCase& c = GetParam();
    const ScratchFolder folder;
    const ProgramRun written = writeSetUnderSampleRoot(folder.path(), c.testpkiOptions);
    // Stops here when no set was written, since the verification below would then fail for a
    // reason that has nothing to do with the case.
    ASSERT_EQ(written.exitCode, 0) << written.err;

    // In the ExpiredTcbInformation case the next update of 2025-06-01 lies seven months before
    // this date, which is what makes its collateral expired.
    const ProgramRun run = runVerify({"verify", (folder / "quote.bin").string(), "--collateral",
                                      (folder / "collateral").string(), "--date", CHECK_DATE, "--json"});
    EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
    const rapidjson::Document json = jsonOf(run);
    ASSERT_TRUE(json.IsObject());
    EXPECT_STREQ(json["decisionClass"].GetString(), c.decisionClass);
    // Exit status 0 and accepted must go together: both 1 (not accepted) and 2 (untrustworthy)
    // require accepted to be false.
    EXPECT_EQ(json["accepted"].GetBool(), c.exitCode == 0);
    const auto& enclave = json["enclave"];
    EXPECT_STREQ(enclave["result"].GetString(), c.result);
    EXPECT_STREQ(enclave["verdict"].GetString(), c.verdict);
    // ExpiredTcbInformation is the case that expects 1 here. Its verdict stays JARN_VERDICT_OK, so
    // the refusal shows in this field and in the decision class, not in the verdict.
    EXPECT_EQ(enclave["collateralExpirationStatus"].GetUint(), c.expirationStatus);
    // Supplemental data follows the result of the call, not the decision: WrongQuoteSignature
    // exits with 2 and must still have it, while RevokedPckCertificate must not.
    EXPECT_EQ(enclave["supplemental"].IsObject(), std::string(c.result) == "JARN_SUCCESS");
    EXPECT_TRUE(json["trustAnchor"]["sampleRoot"].GetBool());
}

// A verdict that is not OK is not accepted by default (1); expired collateral is refused unless
// allowed (1); a revoked PCK certificate or a signature that does not verify is untrustworthy (2).
INSTANTIATE_TEST_SUITE_P(Faults, VerifySet,
                         ::testing::Values(SetCase{"UpToDate", {}, 0, "ACCEPTED", "JARN_SUCCESS", "JARN_VERDICT_OK", 0},
                                           SetCase{"OutOfDateTcb",
                                                   {"--tcb-status", "OutOfDate"},
                                                   1,
                                                   "NOT_ACCEPTED",
                                                   "JARN_SUCCESS",
                                                   "JARN_VERDICT_OUT_OF_DATE",
                                                   0},
                                           SetCase{"ConfigurationNeeded",
                                                   {"--tcb-status", "ConfigurationNeeded"},
                                                   1,
                                                   "NOT_ACCEPTED",
                                                   "JARN_SUCCESS",
                                                   "JARN_VERDICT_CONFIG_NEEDED",
                                                   0},
                                           SetCase{"RevokedPckCertificate",
                                                   {"--revoke", "pck"},
                                                   2,
                                                   "UNTRUSTWORTHY",
                                                   "JARN_ERR_CERT_REVOKED",
                                                   "JARN_VERDICT_UNSPECIFIED",
                                                   0},
                                           SetCase{"ExpiredTcbInformation",
                                                   {"--tcb-info-next-update", "2025-06-01T00:00:00Z"},
                                                   1,
                                                   "NOT_ACCEPTED",
                                                   "JARN_SUCCESS",
                                                   "JARN_VERDICT_OK",
                                                   1},
                                           SetCase{"WrongQuoteSignature",
                                                   {"--broken-signature", "quote"},
                                                   2,
                                                   "UNTRUSTWORTHY",
                                                   "JARN_SUCCESS",
                                                   "JARN_VERDICT_INVALID_SIGNATURE",
                                                   0},
                                           SetCase{"WrongTcbInformationSignature",
                                                   {"--broken-signature", "tcb-info"},
                                                   2,
                                                   "UNTRUSTWORTHY",
                                                   "JARN_ERR_TCBINFO_INVALID_SIGNATURE",
                                                   "JARN_VERDICT_UNSPECIFIED",
                                                   0}),
                         [](const ::testing::TestParamInfo<SetCase>& param) { return std::string(param.param.name); });

// Checks the output without --json. The fragments include the column spacing, so a change to a
// label's width fails the test. Those ending in a newline pin the whole value, the others only the
// start of a line.
TEST(VerifyCommand, TheBuildsSampleSetVerifiesForPeople)
{
    const ProgramRun run = runVerify(
        {"verify", ZUV_SAMPLE_DIR "/quote.bin", "--collateral", ZUV_SAMPLE_DIR "/collateral", "--date", CHECK_DATE});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // The warning about the sample root is expected on standard output, so an accepted run leaves
    // the error stream empty.
    EXPECT_EQ(run.err, "");
    for (const char* expected :
         {"verdict                   JARN_VERDICT_OK (0x0000)\n", "call result               JARN_SUCCESS (0x0000)\n",
          "collateral expiration     0 (", "  PCE SVN                 13\n",
          "  PPID                    50504944000102030405060708090A0B\n", "  SHA-256   ",
          "  warning: this is the sample root"}) {
        EXPECT_NE(run.out.find(expected), std::string::npos) << expected << "\nin:\n" << run.out;
    }
}

// Leaves out --date. The exit status is not checked, because whether the sample collateral is
// current depends on the day of the run.
TEST(VerifyCommand, TheDefaultDateIsNow)
{
    const ProgramRun run =
        runVerify({"verify", ZUV_SAMPLE_DIR "/quote.bin", "--collateral", ZUV_SAMPLE_DIR "/collateral", "--json"});
    const rapidjson::Document json = jsonOf(run);
    ASSERT_TRUE(json.IsObject());
    const int64_t shown = json["checkDateSeconds"].GetInt64();
    // Read after the program has ended, so the date it used cannot be later than this unless the
    // clock is set back.
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    EXPECT_LE(shown, now);
    EXPECT_GT(shown, now - 24 * 3600); // not a timing assertion: any run completes within a day
}

// Gives a nonce and target information, so that the result also carries a verifier report, and
// checks that report first in the JSON and then in the text for people.
TEST(VerifyCommand, AReportRoundTripHolds)
{
    const ScratchFolder folder;
    std::string targetInfo(JARN_TARGET_INFO_SIZE, '\0');
    // Only the first 32 bytes are set. The rest stay zero, because reserved bytes that are not
    // zero make the call fail, as the next test shows.
    std::fill(targetInfo.begin(), targetInfo.begin() + 32, '\x11');
    writeFile(folder / "target-info.bin", targetInfo);
    const ProgramRun run =
        runVerify({"verify", ZUV_SAMPLE_DIR "/quote.bin", "--collateral", ZUV_SAMPLE_DIR "/collateral", "--date",
                   CHECK_DATE, "--nonce", "00112233445566778899AABBCCDDEEFF", "--target-info",
                   (folder / "target-info.bin").string(), "--json"});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    const rapidjson::Document json = jsonOf(run);
    ASSERT_TRUE(json.IsObject());
    const auto& report = json["verifierReport"];
    ASSERT_TRUE(report.IsObject());
    EXPECT_TRUE(report["holds"].GetBool());
    EXPECT_TRUE(report["reportDataMatches"].GetBool());
    EXPECT_STREQ(report["platformCheck"].GetString(), "JARN_HOST_SUCCESS");
    // Compares two fields of the same output, so the match claimed by reportDataMatches can also
    // be seen in the values shown.
    EXPECT_STREQ(report["reportData"].GetString(), report["expectedReportData"].GetString());
    // The report is shown in hex, two digits for each byte.
    EXPECT_EQ(std::string(report["report"].GetString()).size(), 2u * JARN_REPORT_SIZE);
    EXPECT_STREQ(json["nonce"].GetString(), "00112233445566778899AABBCCDDEEFF");

    // The same inputs again without --json; the scratch folder must still exist, since this run
    // reads the target information from it too.
    const ProgramRun people = runVerify(
        {"verify", ZUV_SAMPLE_DIR "/quote.bin", "--collateral", ZUV_SAMPLE_DIR "/collateral", "--date", CHECK_DATE,
         "--nonce", "00112233445566778899AABBCCDDEEFF", "--target-info", (folder / "target-info.bin").string()});
    EXPECT_NE(people.out.find("verifier report           holds (report data matches"), std::string::npos) << people.out;
}

TEST(VerifyCommand, RefusedTargetInformationMakesTheCallFail)
{
    const ScratchFolder folder;
    writeFile(folder / "target-info.bin", std::string(JARN_TARGET_INFO_SIZE, '\x01')); // reserved bytes not zero
    const ProgramRun run =
        runVerify({"verify", ZUV_SAMPLE_DIR "/quote.bin", "--collateral", ZUV_SAMPLE_DIR "/collateral", "--date",
                   CHECK_DATE, "--nonce", "00112233445566778899AABBCCDDEEFF", "--target-info",
                   (folder / "target-info.bin").string(), "--json"});
    // The quote and collateral are the ones accepted with 0 above, so the refused target
    // information alone turns the outcome into 2.
    EXPECT_EQ(run.exitCode, 2) << run.out << run.err;
    const rapidjson::Document json = jsonOf(run);
    ASSERT_TRUE(json.IsObject());
    EXPECT_STREQ(json["enclave"]["result"].GetString(), "JARN_ERR_REPORT_FAILED");
    // verifierReport must still be an object when the report failed, with holds set to false.
    EXPECT_FALSE(json["verifierReport"]["holds"].GetBool());
}

} // namespace
} // namespace movra::zuv::verifytest
