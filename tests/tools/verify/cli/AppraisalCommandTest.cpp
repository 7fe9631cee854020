// zuv-verify verify as a relying party uses it: the policy options and the policy file, each reason
// of the decision, its exit code, and the text a person reads.
#include "RunProgram.h"

#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <optional>

namespace movra::zuv::verifytest {
namespace {

// Runs the verify command on a quote with its collateral and compares the answer with what a
// relying party should get. Three tables feed one test that reads the JSON result, its reason
// codes and the exit code; a fourth feeds a test that looks for lines in the plain text. Each row
// uses either the build's sample or a set written for it under the sample root, checked at this
// fixed date unless the row brings its own. Exit code 0 means accepted, 1 verified but refused,
// and 2 untrustworthy or not verified.
constexpr const char* CHECK_DATE = "2026-01-01T00:00:00Z";

// The report body of every quote here (the build's sample and zuv-testpki's sets): MRENCLAVE and
// MRSIGNER all zero, ISV product ID 0, ISV SVN 1, attributes, MISCSELECT and report data all zero.
const std::string ZERO_MEASUREMENT(64, '0');
// 64 hex digits, the length of ZERO_MEASUREMENT, so an option that carries it is well formed and
// fails only because the value differs from the quote's.
const std::string OTHER_MEASUREMENT(64, 'A');

// Rows are filled by position, so a new member here must be added to the rows of all three tables.
// A row with no testpki options gets the sample set, so a row that needs a freshly written set
// must give at least one option.
struct AppraisalCase {
    const char* name;
    std::vector<std::string> testpkiOptions; // empty: the build's sample set
    std::vector<std::string> verifyOptions;
    std::optional<std::string> policyFile; // the policy file's text, given with --policy
    int exitCode;
    std::vector<std::string> reasons; // the reason codes, in order
};

// Lets GoogleTest print a failing row by its name instead of dumping the bytes of the struct.
void PrintTo(const AppraisalCase& c, std::ostream* out)
{
    *out << c.name;
}

// Holds no state of its own: each row builds its folder, set and arguments inside the test body.
class Appraisal : public ::testing::TestWithParam<AppraisalCase> {};

// Keeps the order of the result's array, since the caller compares the whole list. The value must
// be an object with a "reasons" array whose entries each have a string "code"; RapidJSON asserts
// on a missing member instead of returning an error.
std::vector<std::string> reasonCodes(const rapidjson::Value& json)
{
    std::vector<std::string> codes;
    for (const auto& reason : json["reasons"].GetArray()) {
        codes.emplace_back(reason["code"].GetString());
    }
    return codes;
}

// Picks or writes the set, builds the command line from the row, runs the program once and reads
// its JSON. The exit code, the "accepted" flag and the reasons are checked against each other as
// well as against the row.
TEST_P(Appraisal, DecidesWithItsReasonsAndExitCode)
{
    const AppraisalCase& c = GetParam();
    // One folder per row, so the set and policy.json of one row cannot be picked up by another.
    const ScratchFolder folder;
    std::filesystem::path quote = ZUV_SAMPLE_DIR "/quote.bin";
    std::filesystem::path collateral = ZUV_SAMPLE_DIR "/collateral";
    if (!c.testpkiOptions.empty()) {
        const ProgramRun written = writeSetUnderSampleRoot(folder / "set", c.testpkiOptions);
        // Stops here if the set could not be written; otherwise the verify run would fail for a
        // reason that has nothing to do with the row.
        ASSERT_EQ(written.exitCode, 0) << written.err;
        quote = folder / "set/quote.bin";
        collateral = folder / "set/collateral";
    }
    std::vector<std::string> arguments = {"verify", quote.string(), "--collateral", collateral.string(), "--json"};
    // The fixed date is added only when the row has none, as CheckDateBeforeTheCollateralWasIssued
    // does. The search is for the exact argument "--date", so a row must pass the date as a
    // separate argument and not as --date=value.
    if (std::none_of(c.verifyOptions.begin(), c.verifyOptions.end(),
                     [](const std::string& option) { return option == "--date"; })) {
        arguments.insert(arguments.end(), {"--date", CHECK_DATE});
    }
    arguments.insert(arguments.end(), c.verifyOptions.begin(), c.verifyOptions.end());
    // The file is given after the row's own options, yet the rows of the PolicyFile table expect
    // those options to win. Which source wins must therefore not depend on the order of the
    // arguments.
    if (c.policyFile) {
        writeFile(folder / "policy.json", *c.policyFile);
        arguments.insert(arguments.end(), {"--policy", (folder / "policy.json").string()});
    }

    const ProgramRun run = runVerify(arguments);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
    rapidjson::Document json;
    json.Parse(run.out.c_str());
    // Must come before the member lookups below, which need an object. Output that is not JSON
    // ends the test here with the program's text in the message.
    ASSERT_TRUE(json.IsObject()) << run.out << run.err;
    EXPECT_EQ(json["accepted"].GetBool(), c.exitCode == 0);
    // Compares the full list in order, so an extra, missing or moved reason fails the row.
    EXPECT_EQ(reasonCodes(json), c.reasons) << run.out;
}

// Checks each policy option against the sample quote, whose ISV SVN is 1 and whose other fields
// are zero. A repeated measurement option lists alternatives, and one match is enough. A value
// after the slash is a mask: the attributes under mask 02 give 00, which meets an expected 00 but
// not 02, and MISCSELECT 0 under 0000000F is not 00000001. Report data may be a prefix, so 0000
// matches and 00FF fails at its second byte. The last row shows that a failed check does not stop
// the later ones and that the reasons keep a fixed order.
INSTANTIATE_TEST_SUITE_P(
    PolicyOptions, Appraisal,
    ::testing::Values(
        AppraisalCase{"NoPolicy", {}, {}, std::nullopt, 0, {}},
        AppraisalCase{"MrEnclaveOneOfTwo",
                      {},
                      {"--expect-mrenclave", OTHER_MEASUREMENT, "--expect-mrenclave", ZERO_MEASUREMENT},
                      std::nullopt,
                      0,
                      {}},
        AppraisalCase{
            "MrEnclaveOther", {}, {"--expect-mrenclave", OTHER_MEASUREMENT}, std::nullopt, 1, {"MRENCLAVE_MISMATCH"}},
        AppraisalCase{"MrSignerMatches", {}, {"--expect-mrsigner", ZERO_MEASUREMENT}, std::nullopt, 0, {}},
        AppraisalCase{"MrSignerOthers",
                      {},
                      {"--expect-mrsigner", OTHER_MEASUREMENT, "--expect-mrsigner=" + std::string(64, 'b')},
                      std::nullopt,
                      1,
                      {"MRSIGNER_MISMATCH"}},
        AppraisalCase{"IsvProdIdMatches", {}, {"--expect-isvprodid", "0"}, std::nullopt, 0, {}},
        AppraisalCase{"IsvProdIdOther", {}, {"--expect-isvprodid", "7"}, std::nullopt, 1, {"ISVPRODID_MISMATCH"}},
        AppraisalCase{"IsvSvnAtTheMinimum", {}, {"--min-isvsvn", "1"}, std::nullopt, 0, {}},
        AppraisalCase{"IsvSvnBelowTheMinimum", {}, {"--min-isvsvn", "2"}, std::nullopt, 1, {"ISVSVN_TOO_LOW"}},
        AppraisalCase{"AttributesUnderAMask",
                      {},
                      {"--expect-attributes", "00000000000000000000000000000000/02000000000000000000000000000000"},
                      std::nullopt,
                      0,
                      {}},
        AppraisalCase{"AttributesDebugBitExpected",
                      {},
                      {"--expect-attributes", "02000000000000000000000000000000/02000000000000000000000000000000"},
                      std::nullopt,
                      1,
                      {"ATTRIBUTES_MISMATCH"}},
        AppraisalCase{"MiscSelectWhole", {}, {"--expect-miscselect", "00000000"}, std::nullopt, 0, {}},
        AppraisalCase{"MiscSelectOther",
                      {},
                      {"--expect-miscselect", "00000001/0000000F"},
                      std::nullopt,
                      1,
                      {"MISCSELECT_MISMATCH"}},
        AppraisalCase{"ReportDataWhole", {}, {"--expect-report-data", std::string(128, '0')}, std::nullopt, 0, {}},
        AppraisalCase{"ReportDataPrefix", {}, {"--expect-report-data", "0000"}, std::nullopt, 0, {}},
        AppraisalCase{
            "ReportDataOtherPrefix", {}, {"--expect-report-data", "00FF"}, std::nullopt, 1, {"REPORTDATA_MISMATCH"}},
        AppraisalCase{"EveryPolicyCheckFails",
                      {},
                      {"--expect-mrenclave", OTHER_MEASUREMENT, "--expect-mrsigner", OTHER_MEASUREMENT,
                       "--expect-isvprodid", "1", "--min-isvsvn", "9", "--expect-attributes",
                       "01000000000000000000000000000000", "--expect-miscselect", "FFFFFFFF", "--expect-report-data",
                       "01"},
                      std::nullopt,
                      1,
                      {"MRENCLAVE_MISMATCH", "MRSIGNER_MISMATCH", "ISVPRODID_MISMATCH", "ISVSVN_TOO_LOW",
                       "ATTRIBUTES_MISMATCH", "MISCSELECT_MISMATCH", "REPORTDATA_MISMATCH"}}),
    [](const ::testing::TestParamInfo<AppraisalCase>& param) { return std::string(param.param.name); });

// Accepted verdicts are matched exactly: OUT_OF_DATE does not cover OUT_OF_DATE_CONFIG_NEEDED. A
// revoked level or a bad quote signature gives exit code 2, not 1, and the policy is then not
// applied, so the wrong MRENCLAVE adds no reason. TCB information due for update on 2025-06-01 has
// expired at the 2026-01-01 check date, and --allow-expired lets it pass. The same option does not
// excuse a check date in 2020, before the collateral was issued.
INSTANTIATE_TEST_SUITE_P(
    VerdictsAndCollateral, Appraisal,
    ::testing::Values(
        AppraisalCase{
            "OutOfDateByDefault", {"--tcb-status", "OutOfDate"}, {}, std::nullopt, 1, {"VERDICT_NOT_ACCEPTED"}},
        AppraisalCase{"OutOfDateAccepted",
                      {"--tcb-status", "OutOfDate"},
                      {"--accept", "OK", "--accept", "OUT_OF_DATE"},
                      std::nullopt,
                      0,
                      {}},
        AppraisalCase{"ConfigurationNeededAccepted",
                      {"--tcb-status", "ConfigurationNeeded"},
                      {"--accept", "CONFIG_NEEDED"},
                      std::nullopt,
                      0,
                      {}},
        AppraisalCase{"OutOfDateConfigurationNeededNotAmongTheAccepted",
                      {"--tcb-status", "OutOfDateConfigurationNeeded"},
                      {"--accept", "OUT_OF_DATE"},
                      std::nullopt,
                      1,
                      {"VERDICT_NOT_ACCEPTED"}},
        AppraisalCase{"OutOfDateConfigurationNeededAccepted",
                      {"--tcb-status", "OutOfDateConfigurationNeeded"},
                      {"--accept", "OUT_OF_DATE_CONFIG_NEEDED"},
                      std::nullopt,
                      0,
                      {}},
        AppraisalCase{"RevokedTcbLevelIsNeverAccepted",
                      {"--tcb-status", "Revoked"},
                      {"--accept", "OUT_OF_DATE"},
                      std::nullopt,
                      2,
                      {"VERDICT_UNTRUSTWORTHY"}},
        AppraisalCase{"InvalidQuoteSignatureSkipsThePolicy",
                      {"--broken-signature", "quote"},
                      {"--expect-mrenclave", OTHER_MEASUREMENT},
                      std::nullopt,
                      2,
                      {"VERDICT_UNTRUSTWORTHY"}},
        AppraisalCase{"RevokedPckCertificateIsNotVerified", {"--revoke", "pck"}, {}, std::nullopt, 2, {"NOT_VERIFIED"}},
        AppraisalCase{"ExpiredCollateral",
                      {"--tcb-info-next-update", "2025-06-01T00:00:00Z"},
                      {},
                      std::nullopt,
                      1,
                      {"COLLATERAL_EXPIRED"}},
        AppraisalCase{"ExpiredCollateralAllowed",
                      {"--tcb-info-next-update", "2025-06-01T00:00:00Z"},
                      {"--allow-expired"},
                      std::nullopt,
                      0,
                      {}},
        AppraisalCase{"CheckDateBeforeTheCollateralWasIssued",
                      {},
                      {"--date", "2020-06-01T00:00:00Z", "--allow-expired"},
                      std::nullopt,
                      1,
                      {"COLLATERAL_NOT_YET_ISSUED"}}),
    [](const ::testing::TestParamInfo<AppraisalCase>& param) { return std::string(param.param.name); });

// The first row is out of date and expired, so it is accepted only if the file's acceptVerdicts
// and allowExpiredCollateral both take effect. An option replaces its own member and leaves the
// rest: with --expect-mrenclave and --min-isvsvn given, the file's other MRENCLAVE and its minimum
// of 4 no longer count, but its isvProdId of 3 still refuses the quote. --accept OK likewise
// replaces the file's list; if the two were merged, the out-of-date quote would be accepted.
INSTANTIATE_TEST_SUITE_P(
    PolicyFile, Appraisal,
    ::testing::Values(
        AppraisalCase{"EveryMemberHolds",
                      {"--tcb-status", "OutOfDate", "--tcb-info-next-update", "2025-06-01T00:00:00Z"},
                      {},
                      R"({"version": 1, "mrEnclave": [")" + ZERO_MEASUREMENT + R"("], "mrSigner": [")" +
                          ZERO_MEASUREMENT +
                          R"("], "isvProdId": 0, "minIsvSvn": 1, "attributes": "00000000000000000000000000000000",
                              "miscSelect": "00000000/FFFFFFFF", "reportData": "00", "acceptVerdicts": ["OUT_OF_DATE"],
                              "allowExpiredCollateral": true})",
                      0,
                      {}},
        AppraisalCase{"MembersRefuse",
                      {},
                      {},
                      R"({"version": 1, "mrEnclave": [")" + OTHER_MEASUREMENT + R"("], "minIsvSvn": 4})",
                      1,
                      {"MRENCLAVE_MISMATCH", "ISVSVN_TOO_LOW"}},
        AppraisalCase{"OptionsOverrideTheirMembers",
                      {},
                      {"--expect-mrenclave", ZERO_MEASUREMENT, "--min-isvsvn", "1"},
                      R"({"version": 1, "mrEnclave": [")" + OTHER_MEASUREMENT +
                          R"("], "minIsvSvn": 4, "isvProdId": 3})",
                      1,
                      {"ISVPRODID_MISMATCH"}},
        AppraisalCase{"AcceptOverridesAcceptVerdicts",
                      {"--tcb-status", "OutOfDate"},
                      {"--accept", "OK"},
                      R"({"version": 1, "acceptVerdicts": ["OUT_OF_DATE"]})",
                      1,
                      {"VERDICT_NOT_ACCEPTED"}},
        AppraisalCase{"AllowExpiredOverridesItsMember",
                      {"--tcb-info-next-update", "2025-06-01T00:00:00Z"},
                      {"--allow-expired"},
                      R"({"version": 1, "allowExpiredCollateral": false})",
                      0,
                      {}}),
    [](const ::testing::TestParamInfo<AppraisalCase>& param) { return std::string(param.param.name); });

// The expected lines are plain substrings, searched for one by one, so their order in the output
// is not checked. One that ends in a newline also fixes the end of its line; one without it stops
// before text that is left open, such as the digest after "sha256:".
struct TextCase {
    const char* name;
    std::vector<std::string> testpkiOptions; // empty: the build's sample set
    std::string tcbInfoText;                 // when not empty, replaces the set's tcb_info.json
    int exitCode;
    std::vector<std::string> lines; // each found in the output
};

// Shows the row's name in GoogleTest's messages, as for AppraisalCase.
void PrintTo(const TextCase& c, std::ostream* out)
{
    *out << c.name;
}

// A suite apart from Appraisal, because these rows run without --json and expect text instead of
// reason codes.
class TextOutput : public ::testing::TestWithParam<TextCase> {};

// Prepares a set that it may change, runs the command without --json and looks for each expected
// piece in standard output.
TEST_P(TextOutput, ShowsTheDecisionAndTheAttestedEnclave)
{
    const TextCase& c = GetParam();
    const ScratchFolder folder;
    if (c.testpkiOptions.empty()) {
        // The sample is copied, not used in place, because the next step may overwrite its TCB
        // information and other tests read the same sample folder.
        std::filesystem::copy(ZUV_SAMPLE_DIR, folder / "set", std::filesystem::copy_options::recursive);
    } else {
        const ProgramRun written = writeSetUnderSampleRoot(folder / "set", c.testpkiOptions);
        ASSERT_EQ(written.exitCode, 0) << written.err;
    }
    if (!c.tcbInfoText.empty()) {
        // Done after the set is complete, so just this one document is replaced and the quote and
        // the other collateral stay as they were.
        writeFile(folder / "set/collateral/tcb_info.json", c.tcbInfoText);
    }
    // The quote's ISV SVN is 1, so this minimum is met and adds no reason to any row.
    const ProgramRun run = runVerify({"verify", (folder / "set/quote.bin").string(), "--collateral",
                                      (folder / "set/collateral").string(), "--date", CHECK_DATE, "--min-isvsvn", "1"});
    EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
    for (const std::string& expected : c.lines) {
        // Not fatal, so a single run lists every missing piece together with the whole output.
        EXPECT_NE(run.out.find(expected), std::string::npos) << expected << "\nin:\n" << run.out;
    }
}

// The heading over the attested enclave depends on the verification, not on the decision: expired
// collateral is refused with exit code 1, yet the bytes are still shown as verified, while a bad
// signature marks them NOT TRUSTWORTHY. Replacing the TCB information with {} keeps it valid JSON
// but without the expected members, so the call fails before any date is computed. The expiration
// is then "unknown" instead of 0 or 1, and the host's diagnosis names the file.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, TextOutput,
    ::testing::Values(
        TextCase{"Accepted",
                 {},
                 "",
                 0,
                 {"decision                  accepted\n",
                  "attested enclave, read on the host from the quote: the enclave verified these bytes\n",
                  "  quote version           3\n", "  attestation key type    2\n",
                  "  MRENCLAVE               " + ZERO_MEASUREMENT + "\n", "  ISV SVN                 1\n",
                  "  report data             " + std::string(128, '0') + "\n",
                  "collateral expiration     0 (no collateral item", "policy digest             sha256:"}},
        TextCase{"InvalidSignature",
                 {"--broken-signature", "quote"},
                 "",
                 2,
                 {"decision                  NOT ACCEPTED (untrustworthy or not verified)\n",
                  "  VERDICT_UNTRUSTWORTHY: the verdict INVALID_SIGNATURE says the quote must not be trusted\n",
                  "attested enclave, read on the host from the quote: NOT TRUSTWORTHY"}},
        TextCase{
            "FailedBeforeTheDates",
            {},
            "{}",
            2,
            {"  NOT_VERIFIED: the enclave did not verify the quote: JARN_ERR_TCBINFO_UNSUPPORTED_FORMAT\n",
             "collateral expiration     unknown (the call failed before the collateral's dates were computed)\n",
             "diagnosis, the host's explanation (not a verification result: the decision above is the enclave's)\n",
             "/collateral/tcb_info.json): STATUS_TCB_INFO_UNSUPPORTED_FORMAT\n",
             "attested enclave, read on the host from the quote: NOT TRUSTWORTHY"}},
        TextCase{"ExpiredCollateral",
                 {"--tcb-info-next-update", "2025-06-01T00:00:00Z"},
                 "",
                 1,
                 {"decision                  NOT ACCEPTED (verified, but refused)\n",
                  "  COLLATERAL_EXPIRED: some collateral item has expired at the check date 2026-01-01T00:00:00Z\n",
                  "collateral expiration     1 (some collateral item has expired",
                  "the enclave verified these bytes\n"}}),
    [](const ::testing::TestParamInfo<TextCase>& param) { return std::string(param.param.name); });

} // namespace
} // namespace movra::zuv::verifytest
