// zuv-verify's command line: what each form means and which forms are refused.
#include "CommandLine.h"
#include "zuv/JarnTypes.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace movra::zuv::tools::verify {
namespace {

// The vector parameter lets a test write its arguments as a braced list. The program's name is not
// among them: the first element is already the command. The variant returned holds either the
// parsed line or the reason for refusing it, so a test must check which one before it calls
// std::get.
std::variant<CommandLine, UsageError> parse(const std::vector<std::string>& arguments)
{
    return parseCommandLine(arguments);
}

TEST(CommandLine, VerifyWithEveryOption)
{
    // Both spellings of an option, "--name value" and "--name=value", are mixed on purpose, and
    // the quote stands between options. The nonce comes with --target-info because in text and
    // JSON output one without the other is refused. Its last digit is an upper-case F after
    // lower-case ones, so both cases of hex digit must be read.
    const auto parsed =
        parse({"verify", "q.bin", "--collateral", "dir", "--date=2026-01-01T00:00:00Z", "--json", "--enclave",
               "image.so", "--nonce", "000102030405060708090a0b0c0d0e0F", "--target-info", "ti.bin"});
    // The text after << is evaluated only when the assertion fails. The variant then holds the
    // UsageError, so this std::get does not throw, and the parser's own reason appears in the test
    // log.
    ASSERT_TRUE(std::holds_alternative<CommandLine>(parsed)) << std::get<UsageError>(parsed).message;
    const CommandLine& line = std::get<CommandLine>(parsed);
    EXPECT_EQ(line.command, Command::Verify);
    EXPECT_EQ(line.quotePath, "q.bin");
    EXPECT_EQ(line.collateralFolder, "dir");
    EXPECT_EQ(line.checkDate, 1'767'225'600);
    EXPECT_TRUE(line.json());
    EXPECT_EQ(line.enclaveImage, "image.so");
    ASSERT_TRUE(line.nonce.has_value());
    // The first and last bytes together fix the length and the order: the pair "00" at the front
    // of the text becomes byte 0 and the pair "0F" at its end becomes byte 15.
    EXPECT_EQ((*line.nonce)[0], 0x00);
    EXPECT_EQ((*line.nonce)[15], 0x0F);
    EXPECT_EQ(line.targetInfoPath, "ti.bin");
}

TEST(CommandLine, VerifyDefaultsToNowAndTheDefaultImage)
{
    // The word now is accepted as a date but leaves checkDate empty, so code that uses the line
    // must read an empty date as the current time. The quote is also found when an option comes
    // before it.
    const auto parsed = parse({"verify", "--collateral=dir", "q.bin", "--date", "now"});
    ASSERT_TRUE(std::holds_alternative<CommandLine>(parsed));
    const CommandLine& line = std::get<CommandLine>(parsed);
    EXPECT_FALSE(line.checkDate.has_value());
    // This needs ZUV_ENCLAVE to be unset in the test's environment, since the variable fills
    // enclaveImage when --enclave is not given.
    EXPECT_FALSE(line.enclaveImage.has_value());
    EXPECT_FALSE(line.json());
    EXPECT_FALSE(line.nonce.has_value());
}

// --no-verify-cache loads the enclave without its verify cache, for verify and verify-batch only.
TEST(CommandLine, NoVerifyCacheTurnsTheCacheOffForTheVerifyingCommands)
{
    // A row expects either a value of verifyCache or a refusal, and the optional tells which. Rows
    // that expect success leave the message empty because it is not read for them.
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        std::optional<bool> verifyCache; // none: refused with the message
        const char* message;
    } rows[] = {
        {"verify by default", {"verify", "q", "--collateral", "d"}, true, ""},
        {"verify without", {"verify", "q", "--collateral", "d", "--no-verify-cache"}, false, ""},
        {"batch by default", {"verify-batch"}, true, ""},
        {"batch without", {"verify-batch", "--no-verify-cache"}, false, ""},
        {"with a value",
         {"verify", "q", "--collateral", "d", "--no-verify-cache=1"},
         std::nullopt,
         "--no-verify-cache takes no value"},
        {"for fmspc",
         {"fmspc", "q", "--no-verify-cache"},
         std::nullopt,
         "unknown option '--no-verify-cache' for fmspc"},
    };
    for (const auto& row : rows) {
        const auto parsed = parse(row.arguments);
        // This asks whether the optional holds a value, not what the value is. A row expecting
        // false therefore still takes this branch, and the comparison below dereferences the
        // optional to get at the false.
        if (row.verifyCache) {
            ASSERT_TRUE(std::holds_alternative<CommandLine>(parsed))
                << row.name << ": " << std::get<UsageError>(parsed).message;
            EXPECT_EQ(std::get<CommandLine>(parsed).verifyCache, *row.verifyCache) << row.name;
        } else {
            ASSERT_TRUE(std::holds_alternative<UsageError>(parsed)) << row.name;
            // The whole message must match here, unlike in the table of refused forms below, where
            // the start of it is enough.
            EXPECT_EQ(std::get<UsageError>(parsed).message, row.message) << row.name;
        }
    }
}

TEST(CommandLine, PolicyOptionsFillThePolicyThatOverridesTheFile)
{
    // 64 hex digits make the 32 bytes of a measurement. The digit pair "aa" gives 0xAA and "BB"
    // gives 0xBB, so the two strings also cover lower and upper case.
    const std::string first(64, 'a');
    const std::string second(64, 'B');
    // --expect-mrenclave and --accept are each given twice and collect their values, whereas
    // repeating --collateral is an error. 65535 for --min-isvsvn is the largest value 16 bits can
    // hold, so it must come through without being refused or wrapped.
    const auto parsed = parse({"verify",
                               "q.bin",
                               "--collateral",
                               "d",
                               "--policy",
                               "p.json",
                               "--expect-mrenclave",
                               first,
                               "--expect-mrenclave=" + second,
                               "--expect-mrsigner",
                               second,
                               "--expect-isvprodid",
                               "7",
                               "--min-isvsvn",
                               "65535",
                               "--expect-attributes",
                               "03000000000000000000000000000000",
                               "--expect-miscselect",
                               "00000001/0000000F",
                               "--expect-report-data",
                               "00ff",
                               "--accept",
                               "OUT_OF_DATE",
                               "--accept",
                               "OK",
                               "--allow-expired"});
    ASSERT_TRUE(std::holds_alternative<CommandLine>(parsed)) << std::get<UsageError>(parsed).message;
    const CommandLine& line = std::get<CommandLine>(parsed);
    EXPECT_EQ(line.policyPath, "p.json");
    // The options on the command line are gathered in a policy of their own, and the policy file
    // is kept beside it as a path. The two stay apart in the parsed line, so whoever combines them
    // can let the options win.
    const appraisal::AppraisalPolicy& policy = line.policyOptions;
    appraisal::Measurement a{};
    a.fill(0xAA);
    appraisal::Measurement b{};
    b.fill(0xBB);
    // The order of the values is that of the command line, first a and then b. Sorting them or
    // dropping the repeated option would break this comparison.
    EXPECT_EQ(policy.mrEnclave, (std::vector<appraisal::Measurement>{a, b}));
    EXPECT_EQ(policy.mrSigner, (std::vector<appraisal::Measurement>{b}));
    EXPECT_EQ(policy.isvProdId, 7);
    EXPECT_EQ(policy.minIsvSvn, 65535);
    ASSERT_TRUE(policy.attributes.has_value());
    // The 32 digits are read as 16 bytes in the order written, so the leading "03" is byte 0. They
    // are not read as one large number, which could put it at the other end.
    EXPECT_EQ(policy.attributes->value[0], 0x03);
    EXPECT_EQ(policy.attributes->mask[15], 0xFF); // no mask given: every bit counts
    // A slash separates the value from the mask: "00000001/0000000F" gives value 1 and mask 0xF,
    // so just the low four bits count.
    EXPECT_EQ(policy.miscSelect, (appraisal::MaskedMiscSelect{1, 0xF}));
    // Report data keeps the length it was given, here two bytes from "00ff", and is not padded at
    // this point.
    EXPECT_EQ(policy.reportData, (std::vector<uint8_t>{0x00, 0xFF}));
    // The names after --accept are the verdict constants without their JARN_VERDICT_ prefix,
    // stored as their codes in the order given.
    EXPECT_EQ(policy.acceptVerdicts, (std::vector<uint32_t>{JARN_VERDICT_OUT_OF_DATE, JARN_VERDICT_OK}));
    EXPECT_EQ(policy.allowExpiredCollateral, true);
    EXPECT_EQ(line.format, OutputFormat::Text);
}

TEST(CommandLine, OutputFormats)
{
    struct Case {
        const char* name;
        std::vector<std::string> options;
        OutputFormat format;
    };
    // --json is a short form of --format json, and giving both is no conflict. The ear rows all
    // carry a signing key. The last row shows an exception to the pairing of --nonce and
    // --target-info: with ear output a nonce may stand alone, while the table of refused forms
    // rejects the same nonce in text output.
    const Case cases[] = {
        {"default", {}, OutputFormat::Text},
        {"text", {"--format", "text"}, OutputFormat::Text},
        {"json flag", {"--json"}, OutputFormat::Json},
        {"json", {"--format=json"}, OutputFormat::Json},
        {"json both ways", {"--format", "json", "--json"}, OutputFormat::Json},
        {"ear", {"--format", "ear", "--signing-key", "k.pem"}, OutputFormat::Ear},
        {"ear with a nonce alone",
         {"--format", "ear", "--signing-key", "k.pem", "--nonce", "000102030405060708090a0b0c0d0e0f"},
         OutputFormat::Ear},
    };
    for (const Case& c : cases) {
        // Every row starts from a command that is valid by itself, so a failure can be blamed on
        // the row's options.
        std::vector<std::string> arguments = {"verify", "q", "--collateral", "d"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const auto parsed = parse(arguments);
        ASSERT_TRUE(std::holds_alternative<CommandLine>(parsed))
            << c.name << ": " << std::get<UsageError>(parsed).message;
        EXPECT_EQ(std::get<CommandLine>(parsed).format, c.format) << c.name;
    }
    const auto ear = parse({"verify", "q", "--collateral", "d", "--format", "ear", "--signing-key", "k.pem", "--nonce",
                            "000102030405060708090a0b0c0d0e0f"});
    ASSERT_TRUE(std::holds_alternative<CommandLine>(ear));
    EXPECT_EQ(std::get<CommandLine>(ear).signingKeyPath, "k.pem");
    // The nonce is also kept as the text that was typed, next to the bytes checked in the first
    // test.
    EXPECT_EQ(std::get<CommandLine>(ear).nonceText, "000102030405060708090a0b0c0d0e0f");
    EXPECT_FALSE(std::get<CommandLine>(ear).targetInfoPath.has_value());
    // The lifetime and the profile stay empty when they are not given. The parser fills in no
    // default, so the code that uses them can tell "not given" from a chosen value.
    EXPECT_FALSE(std::get<CommandLine>(ear).resultLifetime.has_value());
    EXPECT_FALSE(std::get<CommandLine>(ear).earProfile.has_value());
    // 86400 seconds is the longest lifetime accepted; 86401 is among the refused forms. The word
    // veraison selects the profile that the code calls Dotted.
    const auto dotted = parse({"verify", "q", "--collateral", "d", "--format", "ear", "--signing-key", "k.pem",
                               "--result-lifetime", "86400", "--ear-profile=veraison"});
    ASSERT_TRUE(std::holds_alternative<CommandLine>(dotted)) << std::get<UsageError>(dotted).message;
    EXPECT_EQ(std::get<CommandLine>(dotted).resultLifetime, 86'400);
    EXPECT_EQ(std::get<CommandLine>(dotted).earProfile, appraisal::EarProfile::Dotted);
}

TEST(CommandLine, KeyPrintsTheJwkOfTheKeyNamed)
{
    const auto parsed = parse({"key", "--jwk", "k.pem"});
    ASSERT_TRUE(std::holds_alternative<CommandLine>(parsed)) << std::get<UsageError>(parsed).message;
    EXPECT_EQ(std::get<CommandLine>(parsed).command, Command::Key);
    EXPECT_EQ(std::get<CommandLine>(parsed).jwkKeyPath, "k.pem");
    // Help for key must be answered although --jwk is missing, which without --help is an error.
    const auto help = parse({"key", "--help"});
    ASSERT_TRUE(std::holds_alternative<CommandLine>(help));
    EXPECT_NE(std::get<CommandLine>(help).helpText.find("usage: zuv-verify key --jwk KEY.pem"), std::string::npos);
}

TEST(CommandLine, FmspcAndHelp)
{
    const auto fmspc = parse({"fmspc", "q.bin", "--json"});
    ASSERT_TRUE(std::holds_alternative<CommandLine>(fmspc));
    EXPECT_EQ(std::get<CommandLine>(fmspc).command, Command::Fmspc);
    EXPECT_TRUE(std::get<CommandLine>(fmspc).json());
    // The first element spells out its type, and that fixes the element type of the whole list;
    // the bare braces after it could not be deduced alone. The last entry shows that a request for
    // help wins over an unknown option standing before it.
    for (const std::vector<std::string>& help :
         {std::vector<std::string>{"--help"}, {"-h"}, {"help"}, {"verify", "--bogus", "-h"}}) {
        const auto parsed = parse(help);
        ASSERT_TRUE(std::holds_alternative<CommandLine>(parsed)) << help.front();
        // The command becomes Help even when another command was named first, so nothing is
        // verified on the way.
        EXPECT_EQ(std::get<CommandLine>(parsed).command, Command::Help);
    }
}

TEST(CommandLine, RefusedFormsSayWhy)
{
    // The message is the start of the text expected and need not be all of it, so a row can leave
    // out a tail that another row already covers.
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        const char* message;
    };
    // Rows are built so that one rule decides. The short nonce brings --target-info to keep the
    // pairing rule out of the way. The nonce starting with zz has the right 32 characters and no
    // --target-info, so it also shows that the digits are checked before the pairing.
    // "--collateral=" counts as no value. The epoch is a valid date, but as 0 seconds it is not
    // later than the epoch. The long lifetime is worth 300, within the range, and is still refused
    // for its many digits. The "no collateral" row needs ZUV_STORE to be unset.
    const Case cases[] = {
        {"nothing", {}, "no command given"},
        {"unknown command", {"check", "q"}, "unknown command 'check'"},
        {"no quote", {"verify", "--collateral", "d"}, "verify needs a QUOTE file"},
        {"two quotes", {"verify", "a", "b", "--collateral", "d"}, "more than one QUOTE given: 'a' and 'b'"},
        {"no collateral", {"verify", "q"}, "verify needs --collateral DIR|BUNDLE or --store STORE"},
        {"option without value", {"verify", "q", "--collateral"}, "--collateral needs a value"},
        {"empty value", {"verify", "q", "--collateral="}, "--collateral needs a value"},
        {"repeated option",
         {"verify", "q", "--collateral", "d", "--collateral", "e"},
         "--collateral given more than once"},
        {"flag with value", {"verify", "q", "--collateral", "d", "--json=yes"}, "--json takes no value"},
        {"unknown option", {"verify", "q", "--collateral", "d", "--root", "r"}, "unknown option '--root' for verify"},
        {"verify option for fmspc", {"fmspc", "q", "--collateral", "d"}, "unknown option '--collateral' for fmspc"},
        {"store and collateral",
         {"verify", "q", "--collateral", "d", "--store", "s"},
         "--collateral and --store cannot be combined: give one source of collateral"},
        {"store for fmspc", {"fmspc", "q", "--store", "s"}, "unknown option '--store' for fmspc"},
        {"malformed date",
         {"verify", "q", "--collateral", "d", "--date", "2026-02-30T00:00:00Z"},
         "--date: expected YYYY-MM-DDThh:mm:ssZ (UTC) or now, got '2026-02-30T00:00:00Z'"},
        {"date without zone",
         {"verify", "q", "--collateral", "d", "--date", "2026-01-01T00:00:00"},
         "--date: expected"},
        {"epoch date",
         {"verify", "q", "--collateral", "d", "--date", "1970-01-01T00:00:00Z"},
         "--date: must be later than 1970-01-01T00:00:00Z"},
        {"short nonce",
         {"verify", "q", "--collateral", "d", "--nonce", "0011", "--target-info", "t"},
         "--nonce: expected 32 hex digits (16 bytes), got '0011'"},
        {"nonce not hex",
         {"verify", "q", "--collateral", "d", "--nonce", "zz0102030405060708090a0b0c0d0e0f"},
         "--nonce: expected 32 hex digits"},
        {"nonce alone",
         {"verify", "q", "--collateral", "d", "--nonce", "000102030405060708090a0b0c0d0e0f"},
         "--nonce and --target-info go together"},
        {"target info alone",
         {"verify", "q", "--collateral", "d", "--target-info", "t"},
         "--nonce and --target-info go together"},
        {"a lifetime of zero",
         {"verify", "q", "--collateral", "d", "--format", "ear", "--signing-key", "k", "--result-lifetime", "0"},
         "--result-lifetime: expected seconds from 1 to 86400, got '0'"},
        {"a lifetime over a day",
         {"verify", "q", "--collateral", "d", "--format", "ear", "--signing-key", "k", "--result-lifetime", "86401"},
         "--result-lifetime: expected seconds from 1 to 86400, got '86401'"},
        {"a lifetime with a unit",
         {"verify", "q", "--collateral", "d", "--format", "ear", "--signing-key", "k", "--result-lifetime", "5m"},
         "--result-lifetime: expected seconds"},
        {"a lifetime of many digits",
         {"verify", "q", "--collateral", "d", "--format", "ear", "--signing-key", "k", "--result-lifetime",
          "00000000000000000000300"},
         "--result-lifetime: expected seconds"},
        {"an unknown profile",
         {"verify", "q", "--collateral", "d", "--format", "ear", "--signing-key", "k", "--ear-profile", "draft"},
         "--ear-profile: expected current or veraison, got 'draft'"},
        {"a lifetime without a signed result",
         {"verify", "q", "--collateral", "d", "--result-lifetime", "60"},
         "--result-lifetime is only for --format ear"},
        {"a profile without a signed result",
         {"verify", "q", "--collateral", "d", "--json", "--ear-profile", "current"},
         "--ear-profile is only for --format ear"},
        {"key without --jwk", {"key"}, "key needs --jwk KEY.pem"},
        {"key with a second file", {"key", "--jwk", "a.pem", "b.pem"}, "key takes no argument but --jwk KEY.pem"},
        {"--jwk twice", {"key", "--jwk", "a.pem", "--jwk", "b.pem"}, "--jwk given more than once"},
        {"--jwk for verify",
         {"verify", "q", "--collateral", "d", "--jwk", "a.pem"},
         "unknown option '--jwk' for verify"},
    };
    for (const Case& c : cases) {
        const auto parsed = parse(c.arguments);
        ASSERT_TRUE(std::holds_alternative<UsageError>(parsed)) << c.name;
        // Searching backwards from position 0 can match at position 0 or not at all, so a result
        // of 0 means that the message starts with the expected text.
        EXPECT_EQ(std::get<UsageError>(parsed).message.rfind(c.message, 0), 0u)
            << c.name << ": " << std::get<UsageError>(parsed).message;
    }
}

} // namespace
} // namespace movra::zuv::tools::verify

namespace movra::zuv::tools::verify {
namespace {

TEST(CommandLine, HelpAfterACommandIsThatCommandsHelp)
{
    // The help must start with one text, contain a second and not contain a third. The third shows
    // that options of other commands do not leak into this command's help.
    struct Case {
        std::vector<std::string> arguments;
        const char* starts;
        const char* names;
        const char* leavesOut;
    };
    // The general help starts with the same usage line as the help of verify. What tells them
    // apart is "Exit status:", which must be there, and --expect-mrenclave, which must not.
    const Case cases[] = {
        {{"verify", "--help"}, "usage: zuv-verify verify QUOTE", "--expect-mrenclave", "--jobs"},
        {{"fmspc", "-h"}, "usage: zuv-verify fmspc QUOTE", "--quote-format", "--collateral"},
        {{"verify-batch", "--help"}, "usage: zuv-verify verify-batch", "--jobs", "--collateral"},
        {{"--help"}, "usage: zuv-verify verify QUOTE", "Exit status:", "--expect-mrenclave"},
    };
    for (const Case& c : cases) {
        const auto parsed = parse(c.arguments);
        ASSERT_TRUE(std::holds_alternative<CommandLine>(parsed)) << c.arguments.front();
        const std::string& help = std::get<CommandLine>(parsed).helpText;
        EXPECT_EQ(help.rfind(c.starts, 0), 0u) << help;
        EXPECT_NE(help.find(c.names), std::string::npos) << c.arguments.front();
        EXPECT_EQ(help.find(c.leavesOut), std::string::npos) << c.arguments.front();
    }
}

TEST(CommandLine, QuietAndVerboseAreTheVerbosityAndExcludeEachOther)
{
    // The short and the long spelling are each tried on a command other than verify, so the
    // verbosity options belong to more than one command.
    const auto quiet = parse({"fmspc", "q", "-q"});
    ASSERT_TRUE(std::holds_alternative<CommandLine>(quiet));
    EXPECT_TRUE(std::get<CommandLine>(quiet).quiet());
    const auto verbose = parse({"verify-batch", "--verbose"});
    ASSERT_TRUE(std::holds_alternative<CommandLine>(verbose));
    EXPECT_TRUE(std::get<CommandLine>(verbose).verbose());
    const auto both = parse({"verify", "q", "--collateral", "d", "-q", "-v"});
    ASSERT_TRUE(std::holds_alternative<UsageError>(both));
    // The refusal names the long options although the short ones were typed, so the message does
    // not depend on the spelling used.
    EXPECT_EQ(std::get<UsageError>(both).message.rfind("--quiet excludes --verbose", 0), 0u)
        << std::get<UsageError>(both).message;
}

// Sets the deployment's variables for one test and removes them after it.
class DeploymentVariables : public testing::Test {
protected:
    void SetUp() override
    {
        // The last argument, 1, makes setenv replace a value that is already in the environment.
        // The tests then see these values whatever the shell had exported.
        setenv("ZUV_ENCLAVE", "env-image.so", 1);
        setenv("ZUV_STORE", "env-store", 1);
        setenv("ZUV_POLICY", "env-policy.json", 1);
    }
    // This runs even when an ASSERT ends the test early, because ASSERT only returns from the
    // test's own body. Variables left behind would reach later tests in the same process: the one
    // that expects no enclave image would fail, and "verify q" would no longer be refused for want
    // of collateral.
    void TearDown() override
    {
        unsetenv("ZUV_ENCLAVE");
        unsetenv("ZUV_STORE");
        unsetenv("ZUV_POLICY");
    }
};

TEST_F(DeploymentVariables, StandForTheOptionsNotGiven)
{
    // Without the variables this command is refused for having no source of collateral. ZUV_STORE
    // supplies one, so the variables must be applied before that check is made.
    const auto parsed = parse({"verify", "q"});
    ASSERT_TRUE(std::holds_alternative<CommandLine>(parsed)) << std::get<UsageError>(parsed).message;
    const CommandLine& line = std::get<CommandLine>(parsed);
    EXPECT_EQ(line.enclaveImage, "env-image.so");
    EXPECT_EQ(line.storeFolder, "env-store");
    EXPECT_EQ(line.policyPath, "env-policy.json");
    const auto batch = parse({"verify-batch"});
    ASSERT_TRUE(std::holds_alternative<CommandLine>(batch));
    EXPECT_EQ(std::get<CommandLine>(batch).enclaveImage, "env-image.so");
}

TEST_F(DeploymentVariables, TheCommandLineWins)
{
    // Both spellings are used again, since a value after a space and one after "=" must each take
    // precedence over the variable.
    const auto parsed =
        parse({"verify", "q", "--enclave", "given.so", "--store", "given-store", "--policy=given.json"});
    ASSERT_TRUE(std::holds_alternative<CommandLine>(parsed)) << std::get<UsageError>(parsed).message;
    const CommandLine& line = std::get<CommandLine>(parsed);
    EXPECT_EQ(line.enclaveImage, "given.so");
    EXPECT_EQ(line.storeFolder, "given-store");
    EXPECT_EQ(line.policyPath, "given.json");

    // --collateral together with --store is an error, but a store that comes from the environment
    // must not cause it. The folder wins and the store is dropped, so a deployment that sets
    // ZUV_STORE can still verify against a folder.
    const auto folder = parse({"verify", "q", "--collateral", "dir"});
    ASSERT_TRUE(std::holds_alternative<CommandLine>(folder)) << std::get<UsageError>(folder).message;
    EXPECT_EQ(std::get<CommandLine>(folder).collateralFolder, "dir");
    EXPECT_EQ(std::get<CommandLine>(folder).storeFolder, "") << "a folder given leaves ZUV_STORE unused";
}

} // namespace
} // namespace movra::zuv::tools::verify
