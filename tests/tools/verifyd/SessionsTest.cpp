// The session endpoints' own decoding: newSession's query, a session's JSON, the endpoint names of
// the logs; the named policies of --policy-dir; and the session options of the command line.
#include "Sessions.h"
#include "NamedPolicies.h"
#include "ServiceOptions.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace movra::zuv::verifyd {
namespace {

// Checks the session side of the service by calling its functions directly, with no running
// server. Two tables, one of query strings and one of command lines, name for each row either the
// values to be read or the word the refusal must contain. The functions that can refuse return a
// variant, so a test first asserts which alternative is held and only then takes it out. The
// policy tests write real files into a folder that the fixture makes and removes around each test,
// and the JSON tests parse the produced text again instead of comparing strings.
struct QueryCase {
    const char* name;
    const char* query;
    std::string problemField; // empty: read
    size_t nonceSize = DEFAULT_SESSION_NONCE_BYTES;
    size_t nonceBytes = 0; // the bytes of nonce= when given
    std::optional<std::string> policyId = std::nullopt;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// QueryCase. Without it a failing row would be printed as raw bytes.
void PrintTo(const QueryCase& c, std::ostream* out)
{
    *out << c.name;
}

class NewSessionQueryRows : public ::testing::TestWithParam<QueryCase> {};

TEST_P(NewSessionQueryRows, ReadOrRefusedNamingTheParameter)
{
    const QueryCase& c = GetParam();
    const auto parsed = parseNewSessionQuery(c.query);
    // A refused row ends here: the values of a refused query are not looked at, only the parameter
    // that is blamed. For nonceSize=16&ttl=5 that is ttl, although nonceSize came first and is
    // valid.
    if (!c.problemField.empty()) {
        ASSERT_TRUE(std::holds_alternative<RequestProblem>(parsed));
        EXPECT_EQ(std::get<RequestProblem>(parsed).field, c.problemField);
        return;
    }
    // The streamed message is evaluated only when the assertion fails, which is when the variant
    // holds something other than the query. On success std::get<RequestProblem> would throw.
    ASSERT_TRUE(std::holds_alternative<NewSessionQuery>(parsed)) << std::get<RequestProblem>(parsed).message;
    const NewSessionQuery& asked = std::get<NewSessionQuery>(parsed);
    // A given nonce does not change nonceSize: the row with a 16-byte nonce still expects 32 here
    // and 16 as the length of the nonce.
    EXPECT_EQ(asked.nonceSize, c.nonceSize);
    // Without nonce= in the query the parsed nonce stays empty, so the rows leave nonceBytes at 0.
    EXPECT_EQ(asked.nonce.size(), c.nonceBytes);
    EXPECT_EQ(asked.policyId, c.policyId);
}

// 16 bytes 0x00..0x0F: base64url AAECAwQFBgcICQoLDA0ODw, standard AAECAwQFBgcICQoLDA0ODw==.
INSTANTIATE_TEST_SUITE_P(
    Rows, NewSessionQueryRows,
    ::testing::Values(QueryCase{"Empty", "", ""}, QueryCase{"NonceSize", "nonceSize=64", "", 64},
                      QueryCase{"SmallestNonceSize", "nonceSize=16", "", 16},
                      QueryCase{"NonceSizeTooSmall", "nonceSize=15", "nonceSize"},
                      QueryCase{"NonceSizeTooLarge", "nonceSize=65", "nonceSize"},
                      QueryCase{"NonceSizeNotANumber", "nonceSize=32x", "nonceSize"},
                      QueryCase{"Base64UrlNonce", "nonce=AAECAwQFBgcICQoLDA0ODw", "", 32, 16},
                      QueryCase{"PaddedPercentEncodedNonce", "nonce=AAECAwQFBgcICQoLDA0ODw%3D%3D", "", 32, 16},
                      QueryCase{"NonceTooShort", "nonce=AAECAwQFBgcICQoLDA0O", "nonce"},
                      QueryCase{"NonceNotBase64", "nonce=not*base64*at*all*here", "nonce"},
                      QueryCase{"NonceAndSize", "nonce=AAECAwQFBgcICQoLDA0ODw&nonceSize=16", "nonce"},
                      QueryCase{"PolicyId", "policyId=prod-2&nonceSize=20", "", 20, 0, "prod-2"},
                      QueryCase{"PolicyIdWithASlash", "policyId=..%2Fetc", "policyId"},
                      QueryCase{"PolicyIdTwice", "policyId=a&policyId=b", "policyId"},
                      QueryCase{"UnknownParameter", "nonceSize=16&ttl=5", "ttl"},
                      QueryCase{"BadPercentEscape", "nonce=%G1", "nonce"}),
    [](const ::testing::TestParamInfo<QueryCase>& param) { return std::string(param.param.name); });

TEST(SessionJson, HoldsTheNonceExpiryAcceptedTypesStateAndOnceCompleteTheResult)
{
    // The state is not set, so the first half also checks that a new session starts as waiting.
    Session session;
    session.nonce.assign(
        {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F});
    // Seconds since 1970 in UTC: 20819 days of 86400 seconds give exactly midnight.
    session.expiry = 1'798'761'600; // 2027-01-01T00:00:00Z
    rapidjson::Document waiting;
    // Parse copies the strings into the document, so the temporary text may go away after this
    // line.
    waiting.Parse(sessionJson(session).c_str());
    // Indexing a value that is not an object trips an assertion inside RapidJSON, so this must
    // stop the test first.
    ASSERT_TRUE(waiting.IsObject());
    // The answer uses the standard alphabet with padding: 16 bytes become 22 characters and two
    // equals signs.
    EXPECT_STREQ(waiting["nonce"].GetString(), "AAECAwQFBgcICQoLDA0ODw==");
    EXPECT_STREQ(waiting["expiry"].GetString(), "2027-01-01T00:00:00Z");
    EXPECT_STREQ(waiting["state"].GetString(), "waiting");
    ASSERT_EQ(waiting["accept"].Size(), 2u);
    EXPECT_STREQ(waiting["accept"][0].GetString(), "application/octet-stream");
    // Members that have no value yet are left out, not written as null.
    EXPECT_FALSE(waiting.HasMember("result"));
    EXPECT_FALSE(waiting.HasMember("policyId"));

    // The same session goes on to its finished form, as its state, policy, digest and result are
    // filled in.
    session.state = SessionState::Complete;
    session.policyId = "prod";
    session.evidenceDigest = "sha256:ab";
    session.result = "a.b.c";
    rapidjson::Document complete;
    complete.Parse(sessionJson(session).c_str());
    ASSERT_TRUE(complete.IsObject());
    EXPECT_STREQ(complete["state"].GetString(), "complete");
    EXPECT_STREQ(complete["policyId"].GetString(), "prod");
    EXPECT_STREQ(complete["evidenceDigest"].GetString(), "sha256:ab");
    EXPECT_STREQ(complete["result"].GetString(), "a.b.c");
}

// The id is cut from the path, so that requests for different sessions share one endpoint name.
TEST(SessionEndpoints, AreNamedWithoutTheSessionsId)
{
    EXPECT_EQ(sessionEndpointOf("/challenge-response/v1/newSession"), "/challenge-response/v1/newSession");
    EXPECT_EQ(sessionEndpointOf("/challenge-response/v1/session/0123456789abcdef0123456789abcdef"),
              "/challenge-response/v1/session");
    // This path begins with the text of the session endpoint but has no slash after it, so a bare
    // prefix comparison would name it wrongly.
    EXPECT_EQ(sessionEndpointOf("/challenge-response/v1/sessions"), "other");
    EXPECT_TRUE(takesInFlightPlace("GET", "/challenge-response/v1/session/0123"));
    // The query is dropped together with the id.
    EXPECT_EQ(inFlightRefusal("/challenge-response/v1/session/0123?x").endpoint, "/challenge-response/v1/session");
}

// A folder of policy files for one test, removed after it.
class PolicyFolder : public ::testing::Test {
protected:
    void SetUp() override { std::filesystem::create_directories(folder_); }
    void TearDown() override { std::filesystem::remove_all(folder_); }
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // the folder is loaded.
    void write(const std::string& name, const std::string& text) const { std::ofstream(folder_ / name) << text; }

    // The process id keeps test processes that run at the same time apart. Tests in one process
    // share the path, which is why TearDown has to empty it.
    std::filesystem::path folder_ =
        std::filesystem::temp_directory_path() / ("zuv-verifyd-policies-" + std::to_string(::getpid()));
};

TEST_F(PolicyFolder, EveryNameDotJsonIsAPolicyAndOtherEntriesAreLeftAlone)
{
    write("prod.json", R"({"version":1,"minIsvSvn":3})");
    write("staging-2.json", R"({"version":1})");
    write("README", "not a policy");
    write(".hidden.txt", "");
    // A name that contains .json without ending in it is not a policy.
    std::filesystem::create_directory(folder_ / "old.json.d");
    const auto loaded = loadNamedPolicies(folder_);
    ASSERT_TRUE(std::holds_alternative<NamedPolicies>(loaded)) << std::get<std::string>(loaded);
    const NamedPolicies& policies = std::get<NamedPolicies>(loaded);
    ASSERT_EQ(policies.size(), 2u);
    // The key is the file name without .json, so prod.json is found as prod.
    EXPECT_EQ(policies.at("prod").minIsvSvn, 3);
    EXPECT_TRUE(policies.contains("staging-2"));
}

TEST_F(PolicyFolder, RefusesNamingTheFile)
{
    struct Row {
        const char* name;
        std::string file;
        std::string text;
        const char* problem;
    };
    // The large file is one byte over the bound. It holds only spaces, which is no JSON either, so
    // the expected words show that the size is what gets reported.
    const Row rows[] = {
        {"Malformed", "broken.json", R"({"version":1,"minIsvSvn":"high"})", "minIsvSvn"},
        {"NotJson", "text.json", "minIsvSvn: 3", "broken"},
        {"NameWithASpace", "my policy.json", R"({"version":1})", "a policy's name"},
        {"NameBeginningWithADot", ".x.json", R"({"version":1})", "a policy's name"},
        {"TooLarge", "big.json", std::string(MAX_POLICY_FILE_BYTES + 1, ' '), "larger than"},
    };
    for (const Row& row : rows) {
        // The folder starts empty for each row, since a bad file left by the row before could be
        // the one reported.
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        write(row.file, row.text);
        const auto loaded = loadNamedPolicies(folder_);
        ASSERT_TRUE(std::holds_alternative<std::string>(loaded)) << row.name;
        const std::string& problem = std::get<std::string>(loaded);
        EXPECT_NE(problem.find((folder_ / row.file).string()), std::string::npos) << row.name << ": " << problem;
        // Text that is not JSON is held only to naming its file; the other rows must also contain
        // their own words.
        if (std::string_view(row.name) != "NotJson") {
            EXPECT_NE(problem.find(row.problem), std::string::npos) << row.name << ": " << problem;
        }
    }
}

TEST(ServiceSessionOptions, AreReadAndBounded)
{
    struct Row {
        const char* name;
        std::vector<std::string> arguments;
        const char* usageError; // empty: read
    };
    // A path that exists but holds no key. The Redis row is still expected to be read, so parsing
    // the options does not judge the key itself.
    const std::string key = "/dev/null";
    const Row rows[] = {
        {"Defaults", {"--store", "s"}, ""},
        {"Redis", {"--store", "s", "--signing-key", key, "--sessions", "redis://127.0.0.1:6390/1"}, ""},
        {"RedisWithoutAKey", {"--store", "s", "--sessions", "redis://127.0.0.1:6390"}, "--signing-key"},
        {"NotARedisUrl", {"--store", "s", "--signing-key", key, "--sessions", "127.0.0.1:6390"}, "redis://HOST:PORT"},
        {"LifetimeTooShort", {"--store", "s", "--session-lifetime", "4"}, "--session-lifetime"},
        {"NoSessionsAtAll", {"--store", "s", "--max-sessions", "0"}, "--max-sessions"},
    };
    for (const Row& row : rows) {
        std::ostringstream out;
        std::ostringstream err;
        const auto parsed = parseServiceOptions(row.arguments, out, err);
        // Compared as a string_view, because comparing two const char pointers would compare
        // addresses, not text.
        if (std::string_view(row.usageError).empty()) {
            ASSERT_TRUE(std::holds_alternative<ServiceOptions>(parsed)) << row.name << ": " << err.str();
            const ServiceOptions& options = std::get<ServiceOptions>(parsed);
            // Neither of the rows that are read sets these two options, so both must show the
            // defaults.
            EXPECT_EQ(options.sessionLifetimeSeconds, 60u) << row.name;
            EXPECT_EQ(options.maxSessions, 10000u) << row.name;
            EXPECT_EQ(options.redis.has_value(), std::string_view(row.name) == "Redis") << row.name;
        } else {
            // On a refusal the variant holds the exit code, and the explanation goes to the error
            // stream.
            ASSERT_TRUE(std::holds_alternative<int>(parsed)) << row.name;
            EXPECT_EQ(std::get<int>(parsed), EXIT_USAGE) << row.name;
            EXPECT_NE(err.str().find(row.usageError), std::string::npos) << row.name << ": " << err.str();
        }
    }
}

} // namespace
} // namespace movra::zuv::verifyd
