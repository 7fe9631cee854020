// zuv-verify fmspc, --help, and every kind of bad input: a clear message, its exit status, no crash.
#include "RunProgram.h"
#include "zuv/appraisal/AppraisalResult.hpp"
#include "zuv/host/TrustAnchor.hpp"

#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <sys/stat.h>

#include <cctype>
#include <map>
#include <sstream>

namespace movra::zuv::verifytest {
namespace {

// Runs zuv-verify as a user would and checks its exit status and texts for the fmspc command, the
// help, the version and a long table of bad inputs. For the table, prepare fills a scratch folder
// with good and spoiled files, and the parameterized test puts that folder's path in place of "@"
// in the arguments and in the expected message. Two small parsers reduce the help text and the
// README's table to the same map, so that the two can be compared directly. Standard output and
// standard error are checked apart, because a result goes to the first and a complaint to the
// second.
TEST(FmspcCommand, PrintsTheFmspcAndCaTypeOfASet)
{
    const ScratchFolder folder;
    ASSERT_EQ(writeSetUnderSampleRoot(folder.path(), {"--fmspc", "00A06F112233", "--ca", "processor"}).exitCode, 0);
    const ProgramRun people = runVerify({"fmspc", (folder / "quote.bin").string()});
    EXPECT_EQ(people.exitCode, 0) << people.err;
    // The newline in the searched text pins the end of the value, so a longer value that merely
    // starts with these digits would not match. The padding fixes the column as well.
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
    // rfind with position 0 can only match at the very start, so this tests for a prefix: a usage
    // line printed after some other text would fail.
    EXPECT_EQ(run.out.rfind("usage: zuv-verify verify QUOTE --collateral DIR", 0), 0u) << run.out;
    // Mostly just the beginnings of the lines; the full wording is compared with the README in a
    // later test.
    for (const char* line :
         {"  0  accepted: verified, and the policy accepts it", "  1  not accepted: verified, but",
          "  2  untrustworthy or not verified", "  3  the command line is wrong", "  4  an input file is missing",
          "  5  the enclave image could not be loaded", "  6  verified, but the verifier report does not hold"}) {
        EXPECT_NE(run.out.find(line), std::string::npos) << line;
    }
}

// The exit statuses as "code: text", one per code, from the lines of a help text's "Exit status:"
// section (continuation lines joined) or from the rows of the README's table (backticks dropped).
std::map<int, std::string> helpExitStatuses(const std::string& help)
{
    std::map<int, std::string> statuses;
    // A help text without the heading makes substr throw std::out_of_range, which GoogleTest
    // reports as a failure of the calling test. Nothing ends the section here, so text printed
    // after it must not begin like a status line or a continuation line.
    std::istringstream lines(help.substr(help.find("Exit status:\n")));
    std::string line;
    // Stays -1 until the first status line, so indented lines before it are not joined to
    // anything.
    int code = -1;
    while (std::getline(lines, line)) {
        // A status line is two spaces, one digit, two spaces and the text: in "  3  the command
        // line is wrong" the digit is at index 2 and the text starts at index 5. Only one-digit
        // codes fit this form.
        if (line.size() > 4 && line.compare(0, 2, "  ") == 0 && std::isdigit(static_cast<unsigned char>(line[2]))) {
            code = line[2] - '0';
            statuses[code] = line.substr(5);
        } else if (code >= 0 && line.compare(0, 5, "     ") == 0) {
            // Continuation lines are indented by five spaces, up to the column of the text. Their
            // line break becomes a single space, which gives the same running text as the README's
            // one-line row.
            statuses[code] += " " + line.substr(5);
        }
    }
    return statuses;
}

std::map<int, std::string> readmeExitStatuses(const std::string& readme)
{
    std::map<int, std::string> statuses;
    std::istringstream lines(readme.substr(readme.find("### Exit codes of zuv-verify")));
    std::string line;
    // Stops at the next second-level heading. The starting heading does not stop it, because "###"
    // has a third "#" where "## " has a space; for the same reason a later third-level section
    // would still be read.
    while (std::getline(lines, line) && line.rfind("## ", 0) != 0) {
        if (line.size() > 6 && line.compare(0, 2, "| ") == 0 && std::isdigit(static_cast<unsigned char>(line[2]))) {
            // A row reads "| 3 | text |": the text starts at index 6 and is followed by two
            // characters, a space and a bar, which leaves size minus 8. For "| 3 | wrong |", 13
            // characters long, that is 5, the length of "wrong".
            std::string text = line.substr(6, line.size() - 8);
            // Backticks are README markup that the plain help text does not have.
            std::erase(text, '`');
            statuses[line[2] - '0'] = text;
        }
    }
    return statuses;
}

TEST(HelpText, AndTheReadmeGiveTheSameExitStatuses)
{
    const std::map<int, std::string> help = helpExitStatuses(runVerify({"--help"}).out);
    // Codes 0 to 6. The count keeps the comparison below from passing on two maps that are equal
    // only because neither parser found anything.
    EXPECT_EQ(help.size(), 7u);
    EXPECT_EQ(help, readmeExitStatuses(fileText(ZUV_README)));
}

// A row holds only texts, so the table can be written down before any scratch folder exists; the
// test puts in the path when it runs.
struct BadInput {
    const char* name;
    // Arguments after "verify"; "@" stands for the scratch folder.
    std::vector<std::string> arguments;
    int exitCode;
    // Looked for anywhere in standard error, so a row may give just the part that matters; "@" is
    // replaced here too.
    const char* message;
};

// Lets GoogleTest name the row in a failure message instead of dumping the struct's bytes.
void PrintTo(const BadInput& c, std::ostream* out)
{
    *out << c.name;
}

class BadInputCase : public ::testing::TestWithParam<BadInput> {};

// The scratch folder holds: collateral/ (a copy of the sample's), quote.bin, empty.bin,
// nul-collateral/ (tcb_info.json with a NUL byte), partial/ (without qe_identity.json),
// short-target-info.bin, policies that are refused (not-json.json, unknown-member.json,
// version-2.json, deep.json nested 300 000 deep), a certificate where a signing key belongs
// (not-a-key.pem), der-collateral/ (pck_crl.pem in DER) and input.fifo, a FIFO that no one writes
// to (opening it would block).
void prepare(const ScratchFolder& folder)
{
    namespace fs = std::filesystem;
    // Without the recursive option, fs::copy creates the target folder and copies the files
    // directly inside the source folder. The tests spoil only such copies and leave the sample
    // itself untouched.
    fs::copy(ZUV_SAMPLE_DIR "/collateral", folder / "collateral");
    fs::copy(ZUV_SAMPLE_DIR "/quote.bin", folder / "quote.bin");
    writeFile(folder / "empty.bin", "");
    fs::copy(ZUV_SAMPLE_DIR "/collateral", folder / "nul-collateral");
    // Good text plus one NUL at the end, so the NUL is the only fault. The string is built from a
    // count and a character because a "\0" literal would be read as an empty string.
    writeFile(folder / "nul-collateral/tcb_info.json",
              fileText(folder / "collateral/tcb_info.json") + std::string(1, '\0'));
    fs::copy(ZUV_SAMPLE_DIR "/collateral", folder / "partial");
    fs::remove(folder / "partial/qe_identity.json");
    writeFile(folder / "short-target-info.bin", std::string(100, '\0'));
    writeFile(folder / "not-json.json", R"({"version": 1,)");
    // Member names are case-sensitive: "mrenclave" is unknown here, while deep.json below uses the
    // accepted spelling "mrEnclave". The value is an empty array so that the name is what gets
    // refused.
    writeFile(folder / "unknown-member.json", R"({"version": 1, "mrenclave": []})");
    writeFile(folder / "version-2.json", R"({"version": 2})");
    // The prefix is 28 characters long, so the brackets start at offset 28. The object is level 1
    // and 63 arrays bring the nesting to 64 at offset 90; the next bracket, at offset 91, is the
    // first one too deep, and that is the offset the table expects. The huge depth would exhaust
    // the stack of a parser that recursed without a limit.
    writeFile(folder / "deep.json",
              R"({"version": 1, "mrEnclave": )" + std::string(300'000, '[') + std::string(300'000, ']') + "}");
    fs::copy(ZUV_SAMPLE_DIR "/trusted_root_ca.pem", folder / "not-a-key.pem");
    fs::copy(ZUV_SAMPLE_DIR "/collateral", folder / "der-collateral");
    // The length 5 is given because the text ends in a zero byte, which the constructor without a
    // length would take as the end and drop.
    writeFile(folder / "der-collateral/pck_crl.pem", std::string("\x30\x03\x02\x01\x00", 5));
    // ASSERT_EQ returns from the function it stands in, so it compiles here only because prepare
    // returns void.
    ASSERT_EQ(::mkfifo((folder / "input.fifo").c_str(), 0600), 0);
}

// Each case gets a freshly filled folder, so no case can see what another did to the files.
TEST_P(BadInputCase, SaysWhatIsWrongWithItsExitStatus)
{
    const ScratchFolder folder;
    prepare(folder);
    std::vector<std::string> arguments = {"verify"};
    // A copy of each argument, since the row is const and the path is written into the text.
    for (std::string argument : GetParam().arguments) {
        // Replaces the first "@" only, so an argument can name the folder once.
        if (const size_t at = argument.find('@'); at != std::string::npos) {
            argument.replace(at, 1, folder.path().string());
        }
        arguments.push_back(argument);
    }
    const ProgramRun run = runVerify(arguments);
    EXPECT_EQ(run.exitCode, GetParam().exitCode) << run.err;
    std::string message = GetParam().message;
    if (const size_t at = message.find('@'); at != std::string::npos) {
        message.replace(at, 1, folder.path().string());
    }
    EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
    // Standard error has to begin with the program's name, so nothing may be printed ahead of the
    // complaint.
    EXPECT_EQ(run.err.rfind("zuv-verify: ", 0), 0u) << run.err;
    // Statuses from 3 up mean that there was no verification result to print. GarbageQuote ends
    // with 2, so it does print one and is left out of this check.
    if (run.exitCode >= 3) {
        EXPECT_EQ(run.out, "") << "nothing is written when the command stops before a result";
    }
}

// Status 3 covers options and also the content of a policy, 4 covers input files, 5 the image. A
// missing policy file is therefore 4 and an unknown member in one is 3. Several rows sit right at
// a limit: 65536 is one more than 16 bits hold, the signer of 64 times 'g' has the right length
// but no hex digits, and in 00000001/00000000 the value sets a bit that its mask leaves out. With
// a FIFO nobody writes to, a program that opened it for blocking reading would hang instead of
// failing.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadInputCase,
    ::testing::Values(
        BadInput{"MissingQuote", {"@/absent.bin", "--collateral", "@/collateral"}, 4, "absent.bin: no such file"},
        BadInput{"QuoteIsAFolder", {"@/collateral", "--collateral", "@/collateral"}, 4, "not a regular file"},
        BadInput{"EmptyQuote", {"@/empty.bin", "--collateral", "@/collateral"}, 4, "the quote file is empty"},
        BadInput{
            "QuoteIsAFifo", {"@/input.fifo", "--collateral", "@/collateral"}, 4, "@/input.fifo: not a regular file"},
        BadInput{"PolicyIsAFifo",
                 {"@/quote.bin", "--collateral", "@/collateral", "--policy", "@/input.fifo"},
                 4,
                 "@/input.fifo: not a regular file"},
        BadInput{"SigningKeyIsAFifo",
                 {"@/quote.bin", "--collateral", "@/collateral", "--format", "ear", "--signing-key", "@/input.fifo"},
                 4,
                 "@/input.fifo: not a regular file"},
        BadInput{"TargetInformationIsAFifo",
                 {"@/quote.bin", "--collateral", "@/collateral", "--nonce", "00112233445566778899AABBCCDDEEFF",
                  "--target-info", "@/input.fifo"},
                 4,
                 "@/input.fifo: not a regular file"},
        BadInput{"NoStoreThere", {"@/quote.bin", "--store", "@/absent-store"}, 4, "no store at @/absent-store"},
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
        BadInput{"CollateralInDer",
                 {"@/quote.bin", "--collateral", "@/der-collateral"},
                 4,
                 "pck_crl.pem: neither PEM text nor DER certificate revocation list (DER decoding fails at offset 0)"},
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
        BadInput{"MalformedMeasurement",
                 {"@/quote.bin", "--collateral", "@/collateral", "--expect-mrenclave", "00FF"},
                 3,
                 "--expect-mrenclave: "},
        BadInput{"MalformedSigner",
                 {"@/quote.bin", "--collateral", "@/collateral", "--expect-mrsigner", std::string(64, 'g')},
                 3,
                 "--expect-mrsigner: "},
        BadInput{"ProductIdOutOfRange",
                 {"@/quote.bin", "--collateral", "@/collateral", "--expect-isvprodid", "65536"},
                 3,
                 "--expect-isvprodid: "},
        BadInput{"NegativeMinimumSvn",
                 {"@/quote.bin", "--collateral", "@/collateral", "--min-isvsvn", "-1"},
                 3,
                 "--min-isvsvn: "},
        BadInput{"MinimumSvnTwice",
                 {"@/quote.bin", "--collateral", "@/collateral", "--min-isvsvn", "1", "--min-isvsvn", "2"},
                 3,
                 "--min-isvsvn given more than once"},
        BadInput{"ShortAttributes",
                 {"@/quote.bin", "--collateral", "@/collateral", "--expect-attributes", "0000/FFFF"},
                 3,
                 "--expect-attributes: "},
        BadInput{"MiscSelectOutsideItsMask",
                 {"@/quote.bin", "--collateral", "@/collateral", "--expect-miscselect", "00000001/00000000"},
                 3,
                 "--expect-miscselect: "},
        BadInput{"ReportDataOddDigits",
                 {"@/quote.bin", "--collateral", "@/collateral", "--expect-report-data", "012"},
                 3,
                 "--expect-report-data: "},
        BadInput{
            "AcceptRevoked", {"@/quote.bin", "--collateral", "@/collateral", "--accept", "REVOKED"}, 3, "--accept: "},
        BadInput{"AcceptUnknownVerdict",
                 {"@/quote.bin", "--collateral", "@/collateral", "--accept", "JARN_VERDICT_OK"},
                 3,
                 "--accept: "},
        BadInput{"UnknownFormat",
                 {"@/quote.bin", "--collateral", "@/collateral", "--format", "xml"},
                 3,
                 "--format: expected text, json or ear, got 'xml'"},
        BadInput{"JsonAgainstFormat",
                 {"@/quote.bin", "--collateral", "@/collateral", "--format", "text", "--json"},
                 3,
                 "--json contradicts --format"},
        BadInput{"EarWithoutKey",
                 {"@/quote.bin", "--collateral", "@/collateral", "--format", "ear"},
                 3,
                 "--format ear needs --signing-key KEY.pem"},
        BadInput{"KeyWithoutEar",
                 {"@/quote.bin", "--collateral", "@/collateral", "--signing-key", "@/not-a-key.pem"},
                 3,
                 "--signing-key is only for --format ear"},
        BadInput{"MissingPolicy",
                 {"@/quote.bin", "--collateral", "@/collateral", "--policy", "@/absent.json"},
                 4,
                 "absent.json: no such file"},
        BadInput{"PolicyNotJson",
                 {"@/quote.bin", "--collateral", "@/collateral", "--policy", "@/not-json.json"},
                 3,
                 "--policy @/not-json.json: "},
        BadInput{"PolicyNestedTooDeep",
                 {"@/quote.bin", "--collateral", "@/collateral", "--policy", "@/deep.json"},
                 3,
                 "--policy @/deep.json: the policy nests objects and arrays deeper than 64 levels at offset 91"},
        BadInput{"PolicyWithAnUnknownMember",
                 {"@/quote.bin", "--collateral", "@/collateral", "--policy", "@/unknown-member.json"},
                 3,
                 "mrenclave"},
        BadInput{"PolicyOfAnotherVersion",
                 {"@/quote.bin", "--collateral", "@/collateral", "--policy", "@/version-2.json"},
                 3,
                 "version"},
        BadInput{"MissingSigningKey",
                 {"@/quote.bin", "--collateral", "@/collateral", "--format", "ear", "--signing-key", "@/absent.pem"},
                 4,
                 "absent.pem: no such file"},
        BadInput{"CertificateAsSigningKey",
                 {"@/quote.bin", "--collateral", "@/collateral", "--format=ear", "--signing-key", "@/not-a-key.pem"},
                 4,
                 "--signing-key @/not-a-key.pem: the signing key holds no unencrypted PEM private key"},
        BadInput{"UnknownOption",
                 {"@/quote.bin", "--collateral", "@/collateral", "--fast"},
                 3,
                 "unknown option '--fast' for verify"},
        BadInput{"ShortOption",
                 {"@/quote.bin", "--collateral", "@/collateral", "-j", "4"},
                 3,
                 "unknown option '-j' for verify"},
        BadInput{"UnknownQuoteFormat",
                 {"@/quote.bin", "--collateral", "@/collateral", "--quote-format", "pem"},
                 3,
                 "--quote-format: expected auto, bin, base64 or hex, got 'pem'"}),
    [](const ::testing::TestParamInfo<BadInput>& param) { return std::string(param.param.name); });

// With --json a failure before any result still writes to standard output, so a script can parse
// the same stream in every case. The exit status is repeated inside the object.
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

// The paths need not exist, because the malformed date ends the run with status 3 before a missing
// file could end it with 4. The second --json is not what gets reported, unlike a repeated
// --min-isvsvn in the table above.
TEST(BadInput, WithJsonACommandLineErrorIsAJsonObjectToo)
{
    const ProgramRun run =
        runVerify({"verify", "quote.bin", "--collateral", "collateral", "--json", "--json", "--date", "tomorrow"});
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_NE(run.err.find("--date: expected YYYY-MM-DDThh:mm:ssZ"), std::string::npos) << run.err;
    rapidjson::Document document;
    document.Parse(run.out.c_str());
    ASSERT_TRUE(document.IsObject()) << run.out;
    EXPECT_STREQ(document["command"].GetString(), "verify");
    EXPECT_NE(std::string(document["error"]["message"].GetString()).find("--date"), std::string::npos);
    EXPECT_EQ(document["exitCode"].GetInt(), 3);
}

// Expects the fingerprint of the sample's root certificate, read from its PEM file, so it also
// shows that the default image was built to trust the sample set.
TEST(VersionOption, NamesTheVersionBuildTypeAndTheImagesTrustAnchor)
{
    const host::TrustAnchor sampleRoot = host::readTrustAnchor(ZUV_SAMPLE_DIR "/trusted_root_ca.pem");
    ASSERT_TRUE(sampleRoot.known);
    // The element type is spelled out because a braced list of braced lists has no type that the
    // loop could deduce. --version must work both alone and after a command.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--version"}, std::vector<std::string>{"verify", "--version"}}) {
        const ProgramRun run = runVerify(arguments);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        // Prefix test again: the program's name, the library's version and an opening parenthesis
        // must be the first things printed.
        EXPECT_EQ(run.out.rfind(std::string("zuv-verify ") + std::string(host::hostLibraryVersion()) + " (", 0), 0u)
            << run.out;
        EXPECT_NE(run.out.find("trust anchor SHA-256: " + sampleRoot.sha256 + "\n"), std::string::npos) << run.out;
    }
}

// The fmspc command must refuse an empty quote with the same message and status as verify does in
// the EmptyQuote row.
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
