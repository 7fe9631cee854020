// zuv-verifyd's command line: the deployment's variables, and how much the log tells.
#include "ServiceOptions.h"

#include <rapidjson/document.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace movra::zuv::verifyd {
namespace {

// What one parse gave: the options, or the exit status to end with when there is nothing to run
// (help or a usage error), together with the text written to each stream.
struct Parsed {
    std::variant<ServiceOptions, int> result;
    std::string out;
    std::string err;
};

// The arguments come without a program name. The parser also sees the environment of the test
// process, so a test that depends on a variable being set or missing has to arrange that before it
// calls this.
Parsed parse(const std::vector<std::string>& arguments)
{
    std::ostringstream out;
    std::ostringstream err;
    auto result = parseServiceOptions(arguments, out, err);
    return {std::move(result), out.str(), err.str()};
}

// Two policy files to name (--policy checks that its file exists), and ZUV_STORE, ZUV_ENCLAVE and
// ZUV_POLICY set for one test and removed after it.
class DeploymentVariables : public testing::Test {
protected:
    // The variables are set with overwrite on, so values inherited from the shell do not reach
    // these tests.
    void SetUp() override
    {
        std::filesystem::create_directories(folder_);
        for (const auto& path : {envPolicy, givenPolicy}) {
            // The temporary stream closes at the end of the statement, so the file is on disk
            // before any parse looks for it.
            std::ofstream(path) << "{}";
        }
        // No store folder or enclave image is created under these names: the tests expect both to
        // be taken as given, and only the policy gets a real file.
        setenv("ZUV_STORE", "env-store", 1);
        setenv("ZUV_ENCLAVE", "env-image.so", 1);
        setenv("ZUV_POLICY", envPolicy.c_str(), 1);
    }
    void TearDown() override
    {
        // A variable left set would reach later tests in the same process; ZUV_STORE, for one,
        // would stand in for a --store that a test leaves out on purpose.
        unsetenv("ZUV_STORE");
        unsetenv("ZUV_ENCLAVE");
        unsetenv("ZUV_POLICY");
        std::filesystem::remove_all(folder_);
    }

    // The process id in the name keeps test processes that run side by side out of each other's
    // files.
    std::filesystem::path folder_ =
        std::filesystem::temp_directory_path() / ("zuv-verifyd-options-" + std::to_string(::getpid()));
    // Members are initialized in declaration order, so folder_ has to stay above the two paths
    // built from it.
    std::filesystem::path envPolicy = folder_ / "env-policy.json";
    std::filesystem::path givenPolicy = folder_ / "given-policy.json";
};

TEST_F(DeploymentVariables, StandForTheOptionsNotGiven)
{
    // With no arguments at all, even the required --store has to be met by its variable.
    const Parsed parsed = parse({});
    ASSERT_TRUE(std::holds_alternative<ServiceOptions>(parsed.result)) << parsed.err;
    const ServiceOptions& options = std::get<ServiceOptions>(parsed.result);
    EXPECT_EQ(options.store, "env-store");
    EXPECT_EQ(options.enclaveImage, std::filesystem::path("env-image.so"));
    EXPECT_EQ(options.policyFile, envPolicy);
}

TEST_F(DeploymentVariables, TheCommandLineWins)
{
    // All three variables are still set by the fixture, so each value below shows the option
    // beating its variable. givenPolicy is one of the files SetUp wrote, as --policy takes only a
    // file that exists.
    const Parsed parsed = parse({"--store", "given-store", "--enclave", "given.so", "--policy", givenPolicy.string()});
    ASSERT_TRUE(std::holds_alternative<ServiceOptions>(parsed.result)) << parsed.err;
    const ServiceOptions& options = std::get<ServiceOptions>(parsed.result);
    EXPECT_EQ(options.store, "given-store");
    EXPECT_EQ(options.enclaveImage, std::filesystem::path("given.so"));
    EXPECT_EQ(options.policyFile, givenPolicy);
}

TEST_F(DeploymentVariables, APolicyVariableNamingNoFileIsAUsageErrorNamingTheOption)
{
    // Replaces the fixture's value with a path where no file was written. setenv copies the
    // string, so the temporary path may go away after the call.
    setenv("ZUV_POLICY", (folder_ / "none.json").c_str(), 1);
    const Parsed parsed = parse({});
    ASSERT_TRUE(std::holds_alternative<int>(parsed.result));
    EXPECT_EQ(std::get<int>(parsed.result), EXIT_USAGE);
    // The bad value came from the variable, yet the message has to name the option as well as the
    // file.
    EXPECT_NE(parsed.err.find("--policy"), std::string::npos) << parsed.err;
    EXPECT_NE(parsed.err.find("none.json"), std::string::npos) << parsed.err;
}

// The workers answer the verify and FMSPC requests, apart from the threads that read and write:
// one per core unless --workers or ZUV_WORKERS says otherwise, the option winning.
TEST(ServiceOptionsWorkers, ComeFromTheOptionOrTheVariableAndDefaultToTheCores)
{
    // hardware_concurrency() may return 0 when the count is not known; the default expected then
    // is one worker.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    // The rows put 0 and 1025 outside the accepted range, for the option, and 0 for the variable
    // too. The --threads row shows that the count of I/O threads does not carry over: 1 thread and
    // 7 workers stay 1 and 7.
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        const char* variable;            // ZUV_WORKERS, unset when null
        std::optional<unsigned> workers; // none: a usage error naming --workers
    } rows[] = {
        {"default", {}, nullptr, cores},
        {"option", {"--workers", "3"}, nullptr, 3u},
        {"variable", {}, "5", 5u},
        {"option over variable", {"--workers", "2"}, "5", 2u},
        {"independent of the I/O threads", {"--threads", "1", "--workers", "7"}, nullptr, 7u},
        {"zero", {"--workers", "0"}, nullptr, std::nullopt},
        {"over the range", {"--workers", "1025"}, nullptr, std::nullopt},
        {"variable zero", {}, "0", std::nullopt},
        {"variable not a number", {}, "many", std::nullopt},
    };
    for (const auto& row : rows) {
        // Each row sets or clears the variable itself, so neither the previous row nor the shell
        // decides its outcome.
        if (row.variable) {
            setenv("ZUV_WORKERS", row.variable, 1);
        } else {
            unsetenv("ZUV_WORKERS");
        }
        // A store is given in every row, so that a usage error can only come from the workers.
        std::vector<std::string> arguments = {"--store", "s"};
        arguments.insert(arguments.end(), row.arguments.begin(), row.arguments.end());
        const Parsed parsed = parse(arguments);
        // Cleared before the checks, because a failing ASSERT returns from the test at once and
        // would leave the variable set for the tests after it.
        unsetenv("ZUV_WORKERS");
        if (row.workers) {
            // This has to be an ASSERT: going on with the wrong alternative would make std::get
            // throw. The EXPECT after it lets the remaining rows run.
            ASSERT_TRUE(std::holds_alternative<ServiceOptions>(parsed.result)) << row.name << ": " << parsed.err;
            EXPECT_EQ(std::get<ServiceOptions>(parsed.result).workers, *row.workers) << row.name;
        } else {
            ASSERT_TRUE(std::holds_alternative<int>(parsed.result)) << row.name;
            EXPECT_EQ(std::get<int>(parsed.result), EXIT_USAGE) << row.name;
            // This holds for the variable's rows too: "0" and "many" from ZUV_WORKERS are reported
            // under the option's name.
            EXPECT_NE(parsed.err.find("--workers"), std::string::npos) << row.name << ": " << parsed.err;
        }
    }
}

// --no-verify-cache loads the enclave without its verify cache; the help says what it changes.
TEST(ServiceOptionsVerifyCache, OnByDefaultAndOffWithTheFlag)
{
    const Parsed byDefault = parse({"--store", "s"});
    ASSERT_TRUE(std::holds_alternative<ServiceOptions>(byDefault.result)) << byDefault.err;
    EXPECT_TRUE(std::get<ServiceOptions>(byDefault.result).verifyCache);
    const Parsed without = parse({"--store", "s", "--no-verify-cache"});
    ASSERT_TRUE(std::holds_alternative<ServiceOptions>(without.result)) << without.err;
    EXPECT_FALSE(std::get<ServiceOptions>(without.result).verifyCache);
    // Help is asked for without a store and goes to standard output, not to the error stream.
    const Parsed help = parse({"--help"});
    EXPECT_NE(help.out.find("--no-verify-cache"), std::string::npos) << help.out;
}

TEST(ServiceOptionsHelp, NamesTheVariablesAndTheVerbosityFlags)
{
    const Parsed parsed = parse({"--help"});
    // Help gives an exit status instead of options, and that status is 0, which sets it apart from
    // a usage error.
    ASSERT_TRUE(std::holds_alternative<int>(parsed.result));
    EXPECT_EQ(std::get<int>(parsed.result), 0);
    // The verbosity flags are searched for in the form the help prints them, short and long name
    // joined by a comma, so a flag that lost either name would fail here.
    for (const char* shown : {"ZUV_STORE", "ZUV_ENCLAVE", "ZUV_POLICY", "ZUV_WORKERS", "-q,--quiet", "-v,--verbose"}) {
        EXPECT_NE(parsed.out.find(shown), std::string::npos) << shown << " in\n" << parsed.out;
    }
}

// CLI11 finds a missing --store before an option it does not know: the unknown option is named
// first, and "--store is required" only when nothing else is wrong.
TEST(ServiceOptionsErrors, AnUnknownOptionIsNamedBeforeTheMissingStore)
{
    // With a store inherited from the environment, the row that gives only --threads would parse
    // instead of failing.
    unsetenv("ZUV_STORE");
    // message is the start of the expected text, not the whole of it. The fourth row has a store,
    // to show that the unknown option is reported the same way without the competing error.
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        const char* message;
    } rows[] = {
        {"unknown option, no store", {"--bogus"}, "unknown option '--bogus'"},
        {"unknown option with a value, no store", {"--listen", "127.0.0.1:0", "--bogus=1"}, "unknown option '--bogus'"},
        {"unknown short option, no store", {"--threads", "2", "-x"}, "unknown option '-x'"},
        {"unknown option, store given", {"--store", "s", "--bogus"}, "unknown option '--bogus'"},
        {"no store alone", {"--threads", "2"}, "--store is required"},
    };
    for (const auto& row : rows) {
        const Parsed parsed = parse(row.arguments);
        ASSERT_TRUE(std::holds_alternative<int>(parsed.result)) << row.name;
        EXPECT_EQ(std::get<int>(parsed.result), EXIT_USAGE) << row.name;
        // One JSON line, like every other line the service writes on standard error.
        rapidjson::Document line;
        // RapidJSON refuses a second value after the first, and a failed parse leaves the document
        // null, so two JSON lines would fail the object check below. The newline at the end is
        // plain whitespace to it.
        line.Parse(parsed.err.c_str());
        // RapidJSON asserts when a member is looked up on something that is not an object, or when
        // a string is read from another type, so the shape is checked before the message is read.
        ASSERT_TRUE(line.IsObject() && line.HasMember("message") && line["message"].IsString())
            << row.name << ": " << parsed.err;
        EXPECT_EQ(std::string(line["event"].GetString()), "error") << row.name;
        // rfind with position 0 can match only at the start, so this is a "begins with" test. For
        // --bogus=1 the expected text closes its quote right after --bogus, which shows that the
        // value is not part of the name reported.
        EXPECT_EQ(std::string(line["message"].GetString()).rfind(row.message, 0), 0u) << row.name << ": " << parsed.err;
        // The first newline is also the last character, so the text is exactly one line. An empty
        // text would pass this comparison, as both sides would be npos, but the JSON check above
        // has already ruled it out.
        EXPECT_EQ(parsed.err.find('\n'), parsed.err.size() - 1) << row.name << ": " << parsed.err;
    }
}

TEST(ServiceOptionsVerbosity, QuietAndVerboseSetTheLogDetailAndExcludeEachOther)
{
    // Each flag is tried in its short and long form, and no flag at all has to give Normal.
    const struct {
        const char* name;
        std::vector<std::string> flags;
        LogDetail detail;
    } rows[] = {
        {"Default", {}, LogDetail::Normal},
        {"Quiet", {"-q"}, LogDetail::Quiet},
        {"QuietLong", {"--quiet"}, LogDetail::Quiet},
        {"Verbose", {"-v"}, LogDetail::Verbose},
        {"VerboseLong", {"--verbose"}, LogDetail::Verbose},
    };
    for (const auto& row : rows) {
        std::vector<std::string> arguments = {"--store", "s"};
        arguments.insert(arguments.end(), row.flags.begin(), row.flags.end());
        const Parsed parsed = parse(arguments);
        ASSERT_TRUE(std::holds_alternative<ServiceOptions>(parsed.result)) << row.name << ": " << parsed.err;
        EXPECT_EQ(std::get<ServiceOptions>(parsed.result).logDetail, row.detail) << row.name;
    }
    // Either flag alone is valid, so only the pair can cause this error.
    const Parsed both = parse({"--store", "s", "-q", "-v"});
    ASSERT_TRUE(std::holds_alternative<int>(both.result));
    EXPECT_EQ(std::get<int>(both.result), EXIT_USAGE);
    // "excludes" is the word CLI11 itself uses when two options may not be given together.
    EXPECT_NE(both.err.find("excludes"), std::string::npos) << both.err;
}

TEST(ServiceOptionsFmspcCache, EntriesFromZeroUpAndUsageErrorsNamingTheOption)
{
    // Zero is a valid size, not an error. The upper end is tried on both sides: 16777216 is taken
    // and 16777217 refused. The -1 row guards against a negative number wrapping round to a huge
    // unsigned size.
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        std::optional<size_t> entries; // unset: a usage error
    } rows[] = {
        {"default", {}, 4096},
        {"none kept", {"--fmspc-cache-entries", "0"}, 0},
        {"a few", {"--fmspc-cache-entries", "10"}, 10},
        {"the largest", {"--fmspc-cache-entries", "16777216"}, 16777216},
        {"over the largest", {"--fmspc-cache-entries", "16777217"}, std::nullopt},
        {"negative", {"--fmspc-cache-entries", "-1"}, std::nullopt},
        {"not a number", {"--fmspc-cache-entries", "many"}, std::nullopt},
    };
    for (const auto& row : rows) {
        std::vector<std::string> arguments{"--store", "store"};
        arguments.insert(arguments.end(), row.arguments.begin(), row.arguments.end());
        const Parsed parsed = parse(arguments);
        if (row.entries) {
            ASSERT_TRUE(std::holds_alternative<ServiceOptions>(parsed.result)) << row.name << ": " << parsed.err;
            EXPECT_EQ(std::get<ServiceOptions>(parsed.result).fmspcCacheEntries, *row.entries) << row.name;
        } else {
            ASSERT_TRUE(std::holds_alternative<int>(parsed.result)) << row.name;
            EXPECT_EQ(std::get<int>(parsed.result), EXIT_USAGE) << row.name;
            // Naming the option shows that the refusal comes from this value and not from another
            // part of the command line.
            EXPECT_NE(parsed.err.find("--fmspc-cache-entries"), std::string::npos) << row.name << ": " << parsed.err;
        }
    }
}

TEST(ServiceOptionsSignedResults, KeysInOrderTheLifetimeAndTheProfileWithUsageErrorsNamingTheOption)
{
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("zuv-verifyd-keys-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::vector<std::string> keys;
    // The files hold no real key, yet the rows that name them expect a successful parse: at this
    // stage the file has to exist, and its content is not judged.
    for (const char* name : {"new.pem", "old.pem"}) {
        keys.push_back((folder / name).string());
        std::ofstream(keys.back()) << "a key";
    }
    // One more than the 16 keys allowed. The same file is named each time, so the limit has to
    // count options given, not different files.
    std::vector<std::string> seventeen;
    for (int i = 0; i < 17; ++i) {
        seventeen.insert(seventeen.end(), {"--signing-key", keys[0]});
    }
    // In rows with an error, the keys, lifetime and profile are placeholders that nothing
    // compares. The lifetime is tried at both edges: 1 and 86400 (24 * 3600, one day) are taken, 0
    // and 86401 refused. "5m" shows that units are not understood, and the capitalized profile
    // that names are case-sensitive. A second path after one --signing-key is not taken as another
    // key; the error names that path.
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        std::vector<std::string> keys;
        int64_t lifetime;
        appraisal::EarProfile profile;
        // One row points into keys[1], so keys must not change while the table is in use.
        const char* error; // the option a usage error names; nullptr: parsed
    } rows[] = {
        {"defaults", {}, {}, 300, appraisal::EarProfile::Current, nullptr},
        {"two keys, the first signs",
         {"--signing-key", keys[0], "--signing-key", keys[1]},
         {keys[0], keys[1]},
         300,
         appraisal::EarProfile::Current,
         nullptr},
        {"the shortest lifetime", {"--result-lifetime", "1"}, {}, 1, appraisal::EarProfile::Current, nullptr},
        {"the longest lifetime", {"--result-lifetime", "86400"}, {}, 86'400, appraisal::EarProfile::Current, nullptr},
        {"the dotted names", {"--ear-profile", "veraison"}, {}, 300, appraisal::EarProfile::Dotted, nullptr},
        {"the current names", {"--ear-profile", "current"}, {}, 300, appraisal::EarProfile::Current, nullptr},
        {"a lifetime of zero", {"--result-lifetime", "0"}, {}, 0, {}, "--result-lifetime"},
        {"a lifetime over a day", {"--result-lifetime", "86401"}, {}, 0, {}, "--result-lifetime"},
        {"a lifetime that is not a number", {"--result-lifetime", "5m"}, {}, 0, {}, "--result-lifetime"},
        {"an unknown profile", {"--ear-profile", "Veraison"}, {}, 0, {}, "--ear-profile"},
        {"two keys after one option", {"--signing-key", keys[0], keys[1]}, {}, 0, {}, keys[1].c_str()},
        {"seventeen keys", seventeen, {}, 0, {}, "at most 16 keys"},
        {"a key file that is not there", {"--signing-key", (folder / "none.pem").string()}, {}, 0, {}, "--signing-key"},
    };
    for (const auto& row : rows) {
        std::vector<std::string> arguments{"--store", "store"};
        arguments.insert(arguments.end(), row.arguments.begin(), row.arguments.end());
        const Parsed parsed = parse(arguments);
        if (!row.error) {
            ASSERT_TRUE(std::holds_alternative<ServiceOptions>(parsed.result)) << row.name << ": " << parsed.err;
            const ServiceOptions& options = std::get<ServiceOptions>(parsed.result);
            // Vectors compare element by element, so this checks the order of the keys as well as
            // their presence: the first one given has to stay first.
            EXPECT_EQ(options.signingKeys, std::vector<std::filesystem::path>(row.keys.begin(), row.keys.end()))
                << row.name;
            EXPECT_EQ(options.resultLifetimeSeconds, row.lifetime) << row.name;
            EXPECT_EQ(options.earProfile, row.profile) << row.name;
        } else {
            ASSERT_TRUE(std::holds_alternative<int>(parsed.result)) << row.name;
            EXPECT_EQ(std::get<int>(parsed.result), EXIT_USAGE) << row.name;
            // What is looked for depends on the row: mostly the option's name, but also the stray
            // path or the words about the limit.
            EXPECT_NE(parsed.err.find(row.error), std::string::npos) << row.name << ": " << parsed.err;
        }
    }
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace movra::zuv::verifyd

namespace movra::zuv::verifyd {
namespace {

// The collateral upkeep's options: their defaults, the values given, and that each but the URL
// goes only with --collateral-service.
TEST(ServiceOptionsUpkeep, TheUpkeepOptionsNeedACollateralService)
{
    const Parsed defaults = parse({"--store", "s"});
    ASSERT_TRUE(std::holds_alternative<ServiceOptions>(defaults.result)) << defaults.err;
    // A reference into defaults, which is why the parse result is kept in a named variable and not
    // used as a temporary.
    const CollateralUpkeep& none = std::get<ServiceOptions>(defaults.result).upkeep;
    EXPECT_EQ(none.from, std::nullopt);
    // Compared as one tuple, so a failure shows all four values together. The default margin of
    // 86400 seconds is one day.
    EXPECT_EQ(std::tuple(none.fetchTimeoutSeconds, none.negativeCacheSeconds, none.refreshIntervalSeconds,
                         none.refreshMarginSeconds),
              std::tuple(30u, 60u, 0u, int64_t{86400}));

    // Each value differs from its default and from the other three, so an option that was ignored
    // or stored in the wrong field would show. The 0 for --negative-cache also shows that zero is
    // accepted there.
    const Parsed given =
        parse({"--store", "s", "--collateral-service", "http://collateral.example/fleet", "--fetch-timeout", "5",
               "--negative-cache", "0", "--refresh-interval", "3600", "--refresh-margin", "172800"});
    ASSERT_TRUE(std::holds_alternative<ServiceOptions>(given.result)) << given.err;
    const CollateralUpkeep& upkeep = std::get<ServiceOptions>(given.result).upkeep;
    EXPECT_EQ(upkeep.from, "http://collateral.example/fleet");
    EXPECT_EQ(std::tuple(upkeep.fetchTimeoutSeconds, upkeep.negativeCacheSeconds, upkeep.refreshIntervalSeconds,
                         upkeep.refreshMarginSeconds),
              std::tuple(5u, 0u, 3600u, int64_t{172800}));

    // The first four rows leave the service out and expect the message about that. The last one
    // gives it, so what is refused there is the zero itself, and only the option's name is looked
    // for.
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        const char* message;
    } rows[] = {
        {"fetch timeout alone", {"--fetch-timeout", "5"}, "--fetch-timeout requires --collateral-service"},
        {"negative cache alone", {"--negative-cache", "5"}, "--negative-cache requires --collateral-service"},
        {"refresh alone", {"--refresh-interval", "60"}, "--refresh-interval requires --collateral-service"},
        {"margin alone", {"--refresh-margin", "60"}, "--refresh-margin requires --collateral-service"},
        {"fetch timeout of zero", {"--collateral-service", "http://c", "--fetch-timeout", "0"}, "--fetch-timeout"},
    };
    for (const auto& row : rows) {
        // With the store given, a missing --store cannot be the error that a row meets.
        std::vector<std::string> arguments = {"--store", "s"};
        arguments.insert(arguments.end(), row.arguments.begin(), row.arguments.end());
        const Parsed parsed = parse(arguments);
        ASSERT_TRUE(std::holds_alternative<int>(parsed.result)) << row.name;
        EXPECT_EQ(std::get<int>(parsed.result), EXIT_USAGE) << row.name;
        EXPECT_NE(parsed.err.find(row.message), std::string::npos) << row.name << ": " << parsed.err;
    }
}

} // namespace
} // namespace movra::zuv::verifyd
