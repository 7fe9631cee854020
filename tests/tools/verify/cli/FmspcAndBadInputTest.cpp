// zuv-verify fmspc, --help, and every kind of bad input: a clear message, its exit status, no crash.
#include "RunProgram.h"

#include <gtest/gtest.h>

#include <rapidjson/document.h>

namespace movra::zuv::verifytest {
namespace {

TEST(FmspcCommand, PrintsTheFmspcAndCaTypeOfASet)
{
    const ScratchFolder folder;
    ASSERT_EQ(writeSetUnderSampleRoot(folder.path(), {"--fmspc", "00A06F112233", "--ca", "processor"}).exitCode, 0);
    const ProgramRun people = runVerify({"fmspc", (folder / "quote.bin").string()});
    EXPECT_EQ(people.exitCode, 0) << people.err;
    EXPECT_NE(people.out.find("FMSPC                     00A06F112233\n"), std::string::npos) << people.out;
    EXPECT_NE(people.out.find("CA type                   processor\n"), std::string::npos) << people.out;

    const ProgramRun json = runVerify({"fmspc", (folder / "quote.bin").string(), "--json"});
    rapidjson::Document document;
    document.Parse(json.out.c_str());
    ASSERT_TRUE(document.IsObject()) << json.out;
    EXPECT_STREQ(document["fmspc"].GetString(), "00A06F112233");
    EXPECT_STREQ(document["caType"].GetString(), "processor");
}

TEST(HelpText, ListsTheCommandsAndTheExitStatuses)
{
    const ProgramRun run = runVerify({"--help"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out.rfind("usage: zuv-verify verify QUOTE --collateral DIR", 0), 0u) << run.out;
    for (const char* line :
         {"  0  accepted: verified, and the policy accepts it", "  1  not accepted: verified, but",
          "  2  untrustworthy or not verified", "  3  the command line is wrong", "  4  an input file is missing",
          "  5  the enclave image could not be loaded", "  6  verified, but the verifier report does not hold"}) {
        EXPECT_NE(run.out.find(line), std::string::npos) << line;
    }
}

struct BadInput {
    const char* name;
    // Arguments after "verify"; "@" stands for the scratch folder.
    std::vector<std::string> arguments;
    int exitCode;
    const char* message;
};

void PrintTo(const BadInput& c, std::ostream* out)
{
    *out << c.name;
}

class BadInputCase : public ::testing::TestWithParam<BadInput> {};

// The scratch folder holds: collateral/ (a copy of the sample's), quote.bin, empty.bin,
// nul-collateral/ (tcb_info.json with a NUL byte), partial/ (without qe_identity.json).
void prepare(const ScratchFolder& folder)
{
    namespace fs = std::filesystem;
    fs::copy(ZUV_SAMPLE_DIR "/collateral", folder / "collateral");
    fs::copy(ZUV_SAMPLE_DIR "/quote.bin", folder / "quote.bin");
    writeFile(folder / "empty.bin", "");
    fs::copy(ZUV_SAMPLE_DIR "/collateral", folder / "nul-collateral");
    writeFile(folder / "nul-collateral/tcb_info.json",
              fileText(folder / "collateral/tcb_info.json") + std::string(1, '\0'));
    fs::copy(ZUV_SAMPLE_DIR "/collateral", folder / "partial");
    fs::remove(folder / "partial/qe_identity.json");
    writeFile(folder / "short-target-info.bin", std::string(100, '\0'));
}

TEST_P(BadInputCase, SaysWhatIsWrongWithItsExitStatus)
{
    const ScratchFolder folder;
    prepare(folder);
    std::vector<std::string> arguments = {"verify"};
    for (std::string argument : GetParam().arguments) {
        if (const size_t at = argument.find('@'); at != std::string::npos) {
            argument.replace(at, 1, folder.path().string());
        }
        arguments.push_back(argument);
    }
    const ProgramRun run = runVerify(arguments);
    EXPECT_EQ(run.exitCode, GetParam().exitCode) << run.err;
    EXPECT_NE(run.err.find(GetParam().message), std::string::npos) << run.err;
    EXPECT_EQ(run.err.rfind("zuv-verify: ", 0), 0u) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadInputCase,
    ::testing::Values(
        BadInput{"MissingQuote", {"@/absent.bin", "--collateral", "@/collateral"}, 4, "absent.bin: no such file"},
        BadInput{"QuoteIsAFolder", {"@/collateral", "--collateral", "@/collateral"}, 4, "not a regular file"},
        BadInput{"EmptyQuote", {"@/empty.bin", "--collateral", "@/collateral"}, 4, "the quote file is empty"},
        BadInput{
            "MissingCollateralFolder", {"@/quote.bin", "--collateral", "@/absent"}, 4, "no such collateral folder"},
        BadInput{"CollateralMissingAnItem",
                 {"@/quote.bin", "--collateral", "@/partial"},
                 4,
                 "the collateral folder lacks qe_identity.json"},
        BadInput{"CollateralWithANulByte",
                 {"@/quote.bin", "--collateral", "@/nul-collateral"},
                 4,
                 "tcb_info.json: holds a NUL byte"},
        BadInput{"MalformedDate",
                 {"@/quote.bin", "--collateral", "@/collateral", "--date", "yesterday"},
                 3,
                 "--date: expected YYYY-MM-DDThh:mm:ssZ (UTC) or now, got 'yesterday'"},
        BadInput{"MalformedNonce",
                 {"@/quote.bin", "--collateral", "@/collateral", "--nonce", "12345", "--target-info", "@/quote.bin"},
                 3,
                 "--nonce: expected 32 hex digits"},
        BadInput{"ShortTargetInformation",
                 {"@/quote.bin", "--collateral", "@/collateral", "--nonce", "00112233445566778899AABBCCDDEEFF",
                  "--target-info", "@/short-target-info.bin"},
                 4,
                 "target information must be 512 bytes, the file has 100"},
        BadInput{"MissingImage",
                 {"@/quote.bin", "--collateral", "@/collateral", "--enclave", "@/absent.so"},
                 5,
                 "the enclave image was not loaded: JARN_HOST_ERROR_IMAGE_UNREADABLE"},
        BadInput{"ImageThatIsNoImage",
                 {"@/quote.bin", "--collateral", "@/collateral", "--enclave", "@/quote.bin"},
                 5,
                 "JARN_HOST_ERROR_NOT_AN_IMAGE"},
        BadInput{"GarbageQuote",
                 {"@/collateral/tcb_info.json", "--collateral", "@/collateral"},
                 2,
                 "the enclave did not verify the quote: JARN_ERR_"},
        BadInput{"UnknownOption",
                 {"@/quote.bin", "--collateral", "@/collateral", "--fast"},
                 3,
                 "unknown option '--fast' for verify"}),
    [](const ::testing::TestParamInfo<BadInput>& param) { return std::string(param.param.name); });

TEST(BadInput, WithJsonAFailureIsAJsonObjectToo)
{
    const ProgramRun run = runVerify({"verify", "/nonexistent/quote.bin", "--collateral", "/nonexistent", "--json"});
    EXPECT_EQ(run.exitCode, 4);
    rapidjson::Document document;
    document.Parse(run.out.c_str());
    ASSERT_TRUE(document.IsObject()) << run.out;
    EXPECT_STREQ(document["error"]["kind"].GetString(), "FileMissing");
    EXPECT_EQ(document["exitCode"].GetInt(), 4);
}

TEST(BadInput, FmspcOfAnEmptyQuoteIsAnInputError)
{
    const ScratchFolder folder;
    writeFile(folder / "empty.bin", "");
    const ProgramRun run = runVerify({"fmspc", (folder / "empty.bin").string()});
    EXPECT_EQ(run.exitCode, 4);
    EXPECT_NE(run.err.find("the quote file is empty"), std::string::npos) << run.err;
}

} // namespace
} // namespace movra::zuv::verifytest
