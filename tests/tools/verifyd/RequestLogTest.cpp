// The service's log: which requests it tells at each level, what a request's line names, and the
// other lines (listening, a failure to start, the settings of -v), every one JSON.
#include "RequestLog.h"
#include "ServiceOptions.h"

#include <rapidjson/document.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace movra::zuv::verifyd {
namespace {

// Lets a RequestLog write into a string stream and examines the result, as parsed JSON where
// single members matter and as exact text where their order does. loggedStatuses() sends the same
// eight requests through a log of a given level and reads back which were told. The later tests
// compare a request's line for different audits, the lines written at start, and the settings line
// built from someSettings(). This helper splits the output into lines; a newline at the very end
// adds no empty entry.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> found;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        found.push_back(line);
    }
    return found;
}

// The statuses of the request lines written when a request of each status was answered.
std::vector<unsigned> loggedStatuses(LogDetail detail)
{
    // The log writes into this stream, so the stream is declared first and outlives it.
    std::ostringstream out;
    RequestLog log(out, detail);
    // 499 and 500 lie on either side of the limit that Quiet applies, so a limit off by one shows
    // up.
    for (const unsigned status : {200u, 400u, 404u, 413u, 422u, 499u, 500u, 503u}) {
        log.write({"POST", "/v1/verify", status, 0.001, "r1", "", "127.0.0.1:5000", nullptr});
    }
    std::vector<unsigned> statuses;
    for (const std::string& line : lines(out.str())) {
        rapidjson::Document entry;
        entry.Parse(line.c_str());
        // An ASSERT macro returns without a value and cannot be used in a function that returns
        // one. The condition is therefore tested again below, since rapidjson must not be asked
        // for a member that is missing.
        EXPECT_TRUE(entry.IsObject() && entry.HasMember("status")) << line;
        if (entry.IsObject() && entry.HasMember("status")) {
            statuses.push_back(entry["status"].GetUint());
        }
    }
    return statuses;
}

TEST(RequestLogDetail, QuietLeavesOutTheRequestsAnsweredBelow500)
{
    // The parentheses are needed: the preprocessor would otherwise take the comma inside the
    // braces as separating macro arguments.
    EXPECT_EQ(loggedStatuses(LogDetail::Quiet), (std::vector<unsigned>{500, 503}));
}

TEST(RequestLogDetail, NormalAndVerboseTellEveryRequest)
{
    const std::vector<unsigned> every = {200, 400, 404, 413, 422, 499, 500, 503};
    EXPECT_EQ(loggedStatuses(LogDetail::Normal), every);
    EXPECT_EQ(loggedStatuses(LogDetail::Verbose), every);
}

TEST(RequestLogDetail, QuietStillTellsTheServicesEvents)
{
    std::ostringstream out;
    RequestLog log(out, LogDetail::Quiet);
    log.event("stopping: answering the requests begun");
    EXPECT_NE(out.str().find("\"event\":\"stopping: answering the requests begun\""), std::string::npos) << out.str();
}

// The members a request's line has, by what is known of its quote and appraisal.
TEST(RequestLogLine, NamesTheIdClientPlatformDecisionReasonsAndPolicy)
{
    // The three audits differ in what the line may say. A named policy is written as its name, and
    // the accepted one without a name as null, with an empty list of reasons. The third has no
    // decision, so its line leaves out decision, reasons and policyId entirely instead of writing
    // them empty.
    AppraisalAudit refused{"00906EA10000", "platform", "NOT_ACCEPTED", {"COLLATERAL_EXPIRED", "MRENCLAVE_MISMATCH"},
                           "payments",     true};
    AppraisalAudit accepted{"00906EA10000", "processor", "ACCEPTED", {}, std::nullopt, true};
    AppraisalAudit noCollateral{"00906EA30000", "platform", "", {}, std::nullopt, false};
    const struct {
        const char* name;
        const AppraisalAudit* audit;
        const char* refusedId;
        const char* expected; // the line without its time and duration
    } rows[] = {
        {"refused under a named policy", &refused, "",
         R"("method":"POST","endpoint":"/v1/verify","status":200,"requestId":"r-1","client":"[::1]:5000",)"
         R"("fmspc":"00906EA10000","caType":"platform","decision":"NOT_ACCEPTED",)"
         R"("reasons":["COLLATERAL_EXPIRED","MRENCLAVE_MISMATCH"],"policyId":"payments",)"},
        {"accepted under the service's policy", &accepted, "",
         R"("method":"POST","endpoint":"/v1/verify","status":200,"requestId":"r-1","client":"[::1]:5000",)"
         R"("fmspc":"00906EA10000","caType":"processor","decision":"ACCEPTED","reasons":[],"policyId":null,)"},
        {"no collateral for the platform", &noCollateral, "",
         R"("method":"POST","endpoint":"/v1/verify","status":200,"requestId":"r-1","client":"[::1]:5000",)"
         R"("fmspc":"00906EA30000","caType":"platform",)"},
        {"no quote, the client's id refused", nullptr, "empty",
         R"("method":"POST","endpoint":"/v1/verify","status":200,"requestId":"r-1","requestIdRefused":"empty",)"
         R"("client":"[::1]:5000",)"},
    };
    for (const auto& row : rows) {
        std::ostringstream out;
        RequestLog log(out);
        log.write({"POST", "/v1/verify", 200, 0.001, "r-1", row.refusedId, "[::1]:5000", row.audit});
        const std::string line = out.str();
        // Only the part from "method" up to "durationMs" is compared, because the time differs
        // from run to run. That is why each expected text ends with a comma. The assertion below
        // keeps a missing marker from turning into a wrong substring.
        const size_t start = line.find("\"method\"");
        const size_t end = line.find("\"durationMs\"");
        ASSERT_TRUE(start != std::string::npos && end != std::string::npos) << row.name << ": " << line;
        EXPECT_EQ(line.substr(start, end - start), row.expected) << row.name;
        rapidjson::Document entry;
        // The comparison above covers only a part of the line, so the whole line is parsed to show
        // that it is one JSON object.
        entry.Parse(line.c_str());
        EXPECT_TRUE(entry.IsObject()) << row.name << ": " << line;
    }
}

TEST(RequestLogLine, TheListeningLineAndAFailureToStartAreJson)
{
    std::ostringstream out;
    // Quiet is the level that leaves out the most, so both lines must appear even there.
    RequestLog log(out, LogDetail::Quiet);
    log.listening("http://127.0.0.1:8399");
    log.error("--policy /etc/zuv/policy.json: not a regular file");
    const auto written = lines(out.str());
    ASSERT_EQ(written.size(), 2u) << out.str();
    // The closing brace in the expected text shows that the url is the last member and nothing
    // follows it.
    EXPECT_NE(written[0].find(R"("event":"listening","url":"http://127.0.0.1:8399"})"), std::string::npos)
        << written[0];
    EXPECT_NE(written[1].find(R"("event":"error","message":"--policy /etc/zuv/policy.json: not a regular file"})"),
              std::string::npos)
        << written[1];
}

// Fills the options with values that can be told apart in the log line. Some limits are left at
// their defaults on purpose of the comparison below, which expects those defaults in the line as
// well.
ServiceOptions someSettings()
{
    ServiceOptions options;
    options.host = "::1";
    options.port = 8443;
    options.store = "/var/lib/zuv/store";
    options.policyFile = "/etc/zuv/policy.json";
    // Both names contain the word "secret", as does the path of the TLS key below. The test looks
    // for that word in the finished line, so a new option naming a key file should carry it too.
    options.signingKeys = {"/etc/zuv/secret-signing.key.pem", "/etc/zuv/secret-previous.pub.pem"};
    options.resultLifetimeSeconds = 120;
    options.earProfile = appraisal::EarProfile::Dotted;
    options.tlsCert = "/etc/zuv/tls.pem";
    options.tlsKey = "/etc/zuv/secret-tls.key";
    options.threads = 6;
    options.workers = 5;
    options.maxBody = 1000;
    options.maxConnections = 7;
    options.maxInFlight = 3;
    options.fmspcCacheEntries = 11;
    options.verifyCache = false;
    options.readTimeoutSeconds = 2;
    options.policyDir = "/etc/zuv/policies";
    options.redis = RedisAddress{"10.0.0.5", 6379, 2};
    options.sessionLifetimeSeconds = 30;
    return options;
}

// The line is checked in three groups, texts, numbers and flags, and finally searched as a whole
// for what must not be in it.
TEST(RequestLogSettings, VerboseWritesOneLineWithThePathsAndLimitsButNoKey)
{
    std::ostringstream out;
    RequestLog log(out, LogDetail::Verbose);
    log.settings(someSettings(), "/usr/lib/zuv/enclave.so");
    const auto written = lines(out.str());
    ASSERT_EQ(written.size(), 1u) << out.str();
    rapidjson::Document entry;
    entry.Parse(written[0].c_str());
    ASSERT_TRUE(entry.IsObject()) << written[0];
    // Some texts are put together from several options: the IPv6 host is bracketed to keep its
    // colons apart from the port's, giving [::1]:8443, and the Redis address becomes a URL ending
    // in its database number, 2. The Dotted profile is logged as "veraison".
    const struct {
        const char* member;
        std::string text;
    } texts[] = {
        {"event", "settings"},
        {"listen", "[::1]:8443"},
        {"store", "/var/lib/zuv/store"},
        {"enclave", "/usr/lib/zuv/enclave.so"},
        {"policy", "/etc/zuv/policy.json"},
        {"earProfile", "veraison"},
        {"policyDir", "/etc/zuv/policies"},
        {"sessions", "redis://10.0.0.5:6379/2"},
    };
    for (const auto& expected : texts) {
        // Asserted before the value is read, because rapidjson's GetString requires a member that
        // exists and is a string.
        ASSERT_TRUE(entry.HasMember(expected.member) && entry[expected.member].IsString()) << expected.member;
        EXPECT_EQ(entry[expected.member].GetString(), expected.text) << expected.member;
    }
    // maxHeader, the write, idle and drain timeouts and maxSessions are not set by someSettings(),
    // so these rows hold the defaults of ServiceOptions and change with them. publishedKeys is the
    // number of key files, 2, given in place of their paths.
    const struct {
        const char* member;
        uint64_t value;
    } numbers[] = {{"threads", 6},
                   {"workers", 5},
                   {"maxBody", 1000},
                   {"maxHeader", 16 * 1024},
                   {"maxConnections", 7},
                   {"maxInFlight", 3},
                   {"fmspcCacheEntries", 11},
                   {"readTimeoutSeconds", 2},
                   {"writeTimeoutSeconds", 10},
                   {"idleTimeoutSeconds", 30},
                   {"drainTimeoutSeconds", 20},
                   {"publishedKeys", 2},
                   {"resultLifetimeSeconds", 120},
                   {"sessionLifetimeSeconds", 30},
                   {"maxSessions", 10000}};
    for (const auto& expected : numbers) {
        ASSERT_TRUE(entry.HasMember(expected.member) && entry[expected.member].IsUint64()) << expected.member;
        EXPECT_EQ(entry[expected.member].GetUint64(), expected.value) << expected.member;
    }
    for (const char* flag : {"tls", "signedResults", "verifyCache"}) {
        ASSERT_TRUE(entry.HasMember(flag) && entry[flag].IsBool()) << flag;
    }
    // tls and signedResults are expected to be true because someSettings() gives a certificate
    // with its key and two signing keys. verifyCache was switched off there, which would expose a
    // flag that is written as true regardless.
    EXPECT_TRUE(entry["tls"].GetBool());
    EXPECT_TRUE(entry["signedResults"].GetBool());
    EXPECT_FALSE(entry["verifyCache"].GetBool());
    // Searches the raw line and not single members, so a key's path is found wherever it might
    // turn up.
    EXPECT_EQ(written[0].find("secret"), std::string::npos) << "no key's path in " << written[0];
}

TEST(RequestLogSettings, OnlyVerboseWritesThem)
{
    // The output must be completely empty, so at these levels not even a shortened settings line
    // is allowed.
    for (const LogDetail detail : {LogDetail::Quiet, LogDetail::Normal}) {
        std::ostringstream out;
        RequestLog log(out, detail);
        log.settings(someSettings(), "/usr/lib/zuv/enclave.so");
        EXPECT_EQ(out.str(), "");
    }
}

} // namespace
} // namespace movra::zuv::verifyd
