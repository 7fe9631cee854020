// zuv-verify verify-batch: JSON Lines requests in, one result line per request out in input order,
// a malformed line answered with an error line, and an exit status that sums up the batch.
#include "RunProgram.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <rapidjson/document.h>

#include <sys/stat.h>

#include <sstream>

namespace movra::zuv::verifytest {
namespace {

namespace fs = std::filesystem;

// Goes into each request that request() builds, so those verdicts do not depend on the current
// day.
constexpr const char* CHECK_DATE = "2026-01-01T00:00:00Z";

// The newline that ends the last line adds no empty entry: "a\nb\n" gives two lines. The size of
// the result can therefore be compared directly with the number of answers expected.
std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::string base64Of(const fs::path& path)
{
    const auto bytes = host::readFileBytes(path);
    // Base64 turns every started group of three bytes into four characters, and EVP_EncodeBlock
    // also writes a terminating NUL, hence the extra one. For 4 bytes this is 4 * ((4 + 2) / 3) +
    // 1 = 9: eight characters and the NUL.
    std::string text(4 * ((bytes.value().size() + 2) / 3) + 1, '\0');
    // EVP_EncodeBlock returns the length without the NUL, so the resize cuts it off; left in, it
    // would end up inside the JSON line.
    text.resize(static_cast<size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes.value().data(),
                                                    static_cast<int>(bytes.value().size()))));
    return text;
}

// Three sets under the sample root: one accepted, one out of date (not accepted), one with a revoked
// PCK certificate (untrustworthy).
class VerifyBatch : public ::testing::Test {
protected:
    // GoogleTest makes a new fixture for each test, so the three sets are written anew every time.
    // A fatal failure here skips the test body.
    void SetUp() override
    {
        ASSERT_EQ(writeSetUnderSampleRoot(folder_ / "good", {}).exitCode, 0);
        ASSERT_EQ(writeSetUnderSampleRoot(folder_ / "old", {"--tcb-status", "OutOfDate"}).exitCode, 0);
        ASSERT_EQ(writeSetUnderSampleRoot(folder_ / "revoked", {"--revoke", "pck"}).exitCode, 0);
    }

    // A request for the set's quote file and collateral folder, with extra members.
    std::string request(const std::string& set, const std::string& id, const std::string& extra = "") const
    {
        // The line is put together as plain text with no escaping, so set, id and paths must hold
        // no quotes or backslashes. The extra text follows the last member directly and has to
        // bring its own leading comma, as in ,"store":"x".
        return R"({"id":")" + id + R"(","quotePath":")" + (folder_ / set / "quote.bin").string() +
               R"(","collateral":")" + (folder_ / set / "collateral").string() + R"(","checkDate":")" + CHECK_DATE +
               "\"" + extra + "}";
    }

    // Writes the requests to a file, one per line, and runs the batch on it. The subcommand goes
    // in front of the caller's options and the file name behind them. An empty string among the
    // requests becomes a blank line, which still counts in the input's line numbers.
    ProgramRun runBatch(const std::vector<std::string>& requests, std::vector<std::string> options = {}) const
    {
        std::string input;
        for (const std::string& line : requests) {
            input += line + "\n";
        }
        writeFile(folder_ / "requests.jsonl", input);
        options.insert(options.begin(), "verify-batch");
        options.push_back((folder_ / "requests.jsonl").string());
        return runVerify(options);
    }

    ScratchFolder folder_;
};

// Mixes each kind of outcome in one batch and runs it with one and with four threads: the order of
// the answers must not depend on which request finishes first.
TEST_F(VerifyBatch, AnswersEveryRequestInOrderAndAMalformedLineWithAnError)
{
    // Differs from the other good request in three ways: the quote is inline, the id is a number,
    // and the policy asks for an ISV SVN of at least 9, which the sample quote does not reach. The
    // set is the good one, so the refusal comes from the policy.
    const std::string base64Request = R"({"id":7,"quoteBase64":")" + base64Of(folder_ / "good" / "quote.bin") +
                                      R"(","collateral":")" + (folder_ / "good" / "collateral").string() +
                                      R"(","checkDate":")" + CHECK_DATE + R"(","policy":{"minIsvSvn":9}})";
    // Eight lines go in and seven answers come out, because the blank one is skipped without an
    // answer.
    const std::vector<std::string> requests = {
        request("good", "accepted"),
        base64Request,
        "",
        "not json",
        request("revoked", "revoked"),
        R"({"id":"missing quote","quotePath":"/nonexistent/quote.bin","collateral":"/nonexistent"})",
        request("old", "both sources", R"(,"store":"/var/lib/zuv")"),
        request("old", "out of date"),
    };
    // The id is kept in its JSON form, quotes included, so that the number 7 and the string "7"
    // stay different. The exit code is compared only for error lines, which carry one of their
    // own.
    struct Expected {
        const char* id; // nullptr: none echoed
        int exitCode;
        const char* decisionClassOrErrorKind;
    };
    const Expected expected[] = {
        {"\"accepted\"", 0, "ACCEPTED"},         {"7", 1, "NOT_ACCEPTED"},
        {nullptr, 3, "MalformedRequest"},        {"\"revoked\"", 2, "UNTRUSTWORTHY"},
        {"\"missing quote\"", 4, "FileMissing"}, {"\"both sources\"", 3, "MalformedRequest"},
        {"\"out of date\"", 1, "NOT_ACCEPTED"},
    };
    for (const char* jobs : {"1", "4"}) {
        const ProgramRun run = runBatch(requests, {"--jobs", jobs});
        EXPECT_EQ(run.exitCode, 2) << "an untrustworthy request makes the batch untrustworthy: " << run.err;
        const std::vector<std::string> lines = linesOf(run.out);
        // Fatal, because the loop below indexes expected with the position of each output line.
        ASSERT_EQ(lines.size(), std::size(expected)) << run.out;
        for (size_t i = 0; i < lines.size(); ++i) {
            rapidjson::Document result;
            result.Parse(lines[i].c_str());
            ASSERT_TRUE(result.IsObject()) << lines[i];
            if (expected[i].id == nullptr) {
                EXPECT_FALSE(result.HasMember("id")) << lines[i];
            } else {
                ASSERT_TRUE(result.HasMember("id")) << lines[i];
                EXPECT_EQ(result["id"].IsString() ? "\"" + std::string(result["id"].GetString()) + "\""
                                                  : std::to_string(result["id"].GetInt()),
                          expected[i].id);
            }
            const bool isError = result.HasMember("error");
            EXPECT_STREQ(isError ? result["error"]["kind"].GetString() : result["decisionClass"].GetString(),
                         expected[i].decisionClassOrErrorKind)
                << lines[i];
            if (isError) {
                EXPECT_EQ(result["exitCode"].GetInt(), expected[i].exitCode) << lines[i];
            }
        }
        // Output index 2 answers "not json", which is the fourth input line: the skipped blank
        // line before it is counted.
        EXPECT_NE(lines[2].find(R"("line":4)"), std::string::npos) << "the error names the input line: " << lines[2];
        // This searches the raw output line, where the quotes inside the message are still
        // escaped, so the pattern contains the backslashes as well.
        EXPECT_NE(lines[5].find("give one of \\\"collateral\\\" and \\\"store\\\""), std::string::npos) << lines[5];
    }
}

// Each case pairs two outcomes to show which one sets the exit status of the batch.
TEST_F(VerifyBatch, ExitsZeroOnlyWhenEveryRequestIsAccepted)
{
    struct Case {
        const char* name;
        std::vector<std::string> requests;
        int exitCode;
    };
    // A malformed line counts like a refusal and gives 1, not the 3 that its own error line
    // carries. An untrustworthy request outranks one that is merely not accepted.
    const Case cases[] = {
        {"all accepted", {request("good", "a"), request("good", "b")}, 0},
        {"one not accepted", {request("good", "a"), request("old", "b")}, 1},
        {"one malformed", {request("good", "a"), R"({"id":"b"})"}, 1},
        {"one untrustworthy", {request("old", "a"), request("revoked", "b")}, 2},
    };
    for (const Case& c : cases) {
        const ProgramRun run = runBatch(c.requests);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.name << ": " << run.out << run.err;
        EXPECT_EQ(linesOf(run.out).size(), c.requests.size()) << c.name;
    }
}

// A parser that recurses for each level could run out of stack on such lines and take the whole
// batch with it. Every bad line is therefore followed by a good request, which must still be
// answered.
TEST_F(VerifyBatch, ALineNestedTooDeepOrRepeatingAMemberIsAnErrorLineAndTheBatchGoesOn)
{
    struct Case {
        const char* name;
        std::string line;
        const char* message;
    };
    // The brackets balance, so the depth alone is wrong with this value.
    const std::string deep = std::string(200'000, '[') + std::string(200'000, ']');
    // These objects are never closed. The message must still be about the depth, which shows that
    // reading stopped there and did not run on to the end of the line.
    std::string unclosed;
    for (int i = 0; i < 300'000; ++i) {
        unclosed += R"({"a":)";
    }
    // The offsets point at the bracket that opens level 65; the line's own object is level 1. In
    // the first case 31 characters precede the brackets, so the 64th bracket is at 31 + 63 = 94.
    // In the second, 6 characters come first and each level takes 5, giving 6 + 63 * 5 = 321. In
    // the repeated policies the later value is the laxer one, so if it silently won, the demand
    // for 9 would be lost.
    const Case cases[] = {
        {"a policy nested 200 000 deep", R"({"quoteBase64":"AAAA","policy":)" + deep + "}",
         "the line nests objects and arrays deeper than 64 levels at offset 94"},
        {"an id of 300 000 unclosed objects", R"({"id":)" + unclosed,
         "the line nests objects and arrays deeper than 64 levels at offset 321"},
        {"an id nested 200 000 deep", R"({"id":)" + deep + "}", "the line nests objects and arrays deeper than 64"},
        {"the policy given twice", request("good", "twice", R"(,"policy":{"minIsvSvn":9},"policy":{})"),
         "the line holds member \"policy\" twice"},
        {"a repeated policy member", request("good", "inner twice", R"(,"policy":{"minIsvSvn":9,"minIsvSvn":0})"),
         "the line holds member \"policy.minIsvSvn\" twice"},
    };
    // Bad and good lines alternate, so case i is answered at index 2 * i and the good request
    // after it at 2 * i + 1.
    std::vector<std::string> requests;
    for (const Case& c : cases) {
        requests.push_back(c.line);
        requests.push_back(request("good", c.name));
    }
    const ProgramRun run = runBatch(requests, {"--jobs", "2"});
    EXPECT_EQ(run.exitCode, 1) << "malformed requests, none untrustworthy: " << run.err;
    const std::vector<std::string> lines = linesOf(run.out);
    // Fatal, since the loop below computes its indexes from the number of cases.
    ASSERT_EQ(lines.size(), requests.size()) << run.err;
    for (size_t i = 0; i < std::size(cases); ++i) {
        rapidjson::Document error;
        error.Parse(lines[2 * i].c_str());
        ASSERT_TRUE(error.IsObject() && error.HasMember("error")) << cases[i].name << ": " << lines[2 * i];
        EXPECT_STREQ(error["error"]["kind"].GetString(), "MalformedRequest") << cases[i].name;
        EXPECT_NE(std::string(error["error"]["message"].GetString()).find(cases[i].message), std::string::npos)
            << cases[i].name << ": " << lines[2 * i];
        // An accepted answer here shows that the bad line neither stopped the batch nor spoiled
        // the request after it.
        rapidjson::Document next;
        next.Parse(lines[2 * i + 1].c_str());
        ASSERT_TRUE(next.IsObject() && next.HasMember("decisionClass")) << cases[i].name << ": " << lines[2 * i + 1];
        EXPECT_STREQ(next["decisionClass"].GetString(), "ACCEPTED") << "the request after " << cases[i].name;
    }
}

// Inputs a request names that cannot be read as files: a FIFO with no writer (opening it would
// block the batch for ever) and a store folder that is not there. Each is an error line naming the
// path, and the requests after it are still answered.
TEST_F(VerifyBatch, AnInputThatIsNoFileIsAnErrorLineAndTheBatchGoesOn)
{
    const fs::path fifo = folder_ / "quote.fifo";
    // Nothing ever opens this FIFO for writing, so a plain blocking open for reading would hang
    // the test instead of failing it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path noStore = folder_ / "absent-store";
    const std::string goodCollateral = (folder_ / "good" / "collateral").string();
    const std::string goodQuote = (folder_ / "good" / "quote.bin").string();
    const std::vector<std::string> requests = {
        R"({"id":"fifo","quotePath":")" + fifo.string() + R"(","collateral":")" + goodCollateral + "\"}",
        R"({"id":"no store","quotePath":")" + goodQuote + R"(","store":")" + noStore.string() + "\"}",
        request("good", "after"),
    };
    struct Expected {
        const char* id;
        const char* message;
    };
    // A null message marks the request that must be accepted.
    const Expected expected[] = {
        {"fifo", ": not a regular file"},
        {"no store", "no store at "},
        {"after", nullptr},
    };
    const ProgramRun run = runBatch(requests);
    // The batch ends with 1 although both error lines carry 4: the status sums up the batch and
    // does not pass on a line's own code.
    EXPECT_EQ(run.exitCode, 1) << run.err;
    const std::vector<std::string> lines = linesOf(run.out);
    ASSERT_EQ(lines.size(), std::size(expected)) << run.out << run.err;
    for (size_t i = 0; i < lines.size(); ++i) {
        rapidjson::Document result;
        result.Parse(lines[i].c_str());
        ASSERT_TRUE(result.IsObject()) << lines[i];
        EXPECT_STREQ(result["id"].GetString(), expected[i].id) << lines[i];
        if (expected[i].message == nullptr) {
            EXPECT_STREQ(result["decisionClass"].GetString(), "ACCEPTED") << lines[i];
            continue;
        }
        ASSERT_TRUE(result.HasMember("error")) << lines[i];
        EXPECT_EQ(result["exitCode"].GetInt(), 4) << lines[i];
        const std::string message = result["error"]["message"].GetString();
        // Only the first two requests get this far, since the accepted one has left the loop body
        // above; index 0 is the FIFO and index 1 the store.
        const std::string named = i == 0 ? fifo.string() : noStore.string();
        EXPECT_NE(message.find(named), std::string::npos) << lines[i];
        EXPECT_NE(message.find(expected[i].message), std::string::npos) << lines[i];
    }
}

// Has a suite of its own instead of using the fixture, because none of these runs gets as far as a
// request and so needs no sets.
TEST(VerifyBatchCommandLine, RefusesABadJobCountAndAnUnreadableInput)
{
    const ScratchFolder folder;
    const std::string fifo = (folder / "requests.fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        std::string message;
    };
    // A wrong command line exits with 3 and an input that cannot be read with 4. The job count is
    // tested with 0, just below the range, and with a word that is no number; an option that only
    // single verification takes is unknown here.
    const Case cases[] = {
        {{"verify-batch", "--jobs", "0"}, 3, "--jobs: expected a number of threads from 1 to 1024, got '0'"},
        {{"verify-batch", "--jobs", "many"}, 3, "--jobs: expected a number of threads"},
        {{"verify-batch", "-j", "4"}, 3, "unknown option '-j' for verify-batch"},
        {{"verify-batch", "--collateral", "x"}, 3, "unknown option '--collateral' for verify-batch"},
        {{"verify-batch", "/nonexistent/requests.jsonl"}, 4, "/nonexistent/requests.jsonl: no such file"},
        {{"verify-batch", fifo}, 4, fifo + ": not a regular file"},
    };
    for (const Case& c : cases) {
        const ProgramRun run = runVerify(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.message << ": " << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        // Results go to standard output, so a run that fails before the first request must leave
        // it empty; the message belongs on standard error.
        EXPECT_EQ(run.out, "");
    }
}

} // namespace
} // namespace movra::zuv::verifytest
