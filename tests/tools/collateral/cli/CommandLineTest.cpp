// zuv-collateral's command line: every error exits with 3 and says what is wrong; help, version,
// the environment variables and the commands that need no server.
#include "FleetSupport.h"
#include "testpki/Collateral.h"

#include <gtest/gtest.h>

namespace movra::zuv::collateraltest {
namespace {

// Runs the real program as a child process through runCollateral and judges it only by exit code,
// stdout and stderr. The wrong command lines are rows of a table fed to one parameterized test,
// and each row's message is a fragment that stderr must contain. The later tests share a fixture
// with a scratch folder: they import the build's sample set, then run table rows that vary options
// and environment, and recognize the source the program chose by the path its error names. The
// exit codes expected are 1 for a refused unit, 3 for usage, 4 for an unusable store or folder and
// 5 for a missing trust anchor.
struct UsageCase {
    const char* name;
    std::vector<std::string> arguments;
    const char* message;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// UsageCase; without it a failing row would be printed as raw bytes.
void PrintTo(const UsageCase& row, std::ostream* out)
{
    *out << row.name;
}

// Names become test names, so they must be unique and hold only letters and digits. The value u
// for --from is no URL: those rows expect the complaint about the arguments themselves.
// UnknownOptionAndNoStore has two errors and fixes which one is told: the unknown option, not the
// missing --store.
const UsageCase USAGE_CASES[] = {
    {"NoCommand", {"--store", "s"}, "A subcommand is required"},
    {"UnknownCommand", {"--store", "s", "mirror"}, "unknown command 'mirror': the commands are import, fetch"},
    {"NoStore", {"list"}, "--store is required"},
    {"ImportWithoutFolder", {"import", "--store", "s"}, "DIR is required"},
    {"FetchWithoutSource",
     {"fetch", "--store", "s", "--fmspc", "00906EA10000", "--ca", "platform"},
     "--from is required"},
    {"FetchWithoutPlatform", {"fetch", "--store", "s", "--from", "http://127.0.0.1:1"}, "give --quote QUOTE"},
    {"FmspcWithoutCa",
     {"fetch", "--store", "s", "--from", "http://127.0.0.1:1", "--fmspc", "00906EA10000"},
     "--fmspc requires --ca"},
    {"FmspcNotHex",
     {"fetch", "--store", "s", "--from", "u", "--fmspc", "00906EA1000G", "--ca", "platform"},
     "--fmspc: 00906EA1000G is not 12 hex digits"},
    {"FmspcTooShort",
     {"fetch", "--store", "s", "--from", "u", "--fmspc", "00906E", "--ca", "platform"},
     "is not 12 hex digits"},
    {"UnknownCa", {"fetch", "--store", "s", "--from", "u", "--fmspc", "00906EA10000", "--ca", "root"}, "--ca"},
    {"QuoteAndFmspc",
     {"fetch", "--store", "s", "--from", "u", "--quote", "q", "--fmspc", "00906EA10000", "--ca", "platform"},
     "excludes"},
    {"MarginWithoutUnit",
     {"refresh", "--store", "s", "--from", "u", "--margin", "7w"},
     "--margin: 7w is not a duration"},
    {"NegativeMargin", {"refresh", "--store", "s", "--from", "u", "--margin", "-1d"}, "--margin"},
    {"ZeroTimeout", {"refresh", "--store", "s", "--from", "u", "--timeout", "0"}, "--timeout"},
    {"UnknownFormat", {"list", "--store", "s", "--format", "xml"}, "--format"},
    {"ListMarginWithoutUnit",
     {"list", "--store", "s", "--format", "html", "--margin", "2w"},
     "--margin: 2w is not a duration"},
    {"UnknownOption", {"list", "--store", "s", "--colour"}, "unknown option '--colour' for list"},
    {"UnknownOptionAndNoStore", {"list", "--colour"}, "unknown option '--colour' for list"},
    {"UnknownOptionBeforeTheCommand", {"--colour", "list"}, "unknown option '--colour'"},
    {"UnknownShortOptionAndNoStore", {"fetch", "--from", "u", "-x"}, "unknown option '-x' for fetch"},
    {"OptionOfAnotherCommand", {"list", "--store", "s", "--from", "u"}, "unknown option '--from' for list"},
};

class CommandLineError : public testing::TestWithParam<UsageCase> {};

TEST_P(CommandLineError, ExitsWithThreeAndSaysWhy)
{
    const ProgramRun run = runCollateral(GetParam().arguments);
    EXPECT_EQ(run.exitCode, 3) << run.err;
    EXPECT_NE(run.err.find(GetParam().message), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("Run 'zuv-collateral --help'"), std::string::npos) << run.err;
    // Errors belong on stderr alone, so that a script reading stdout gets nothing from a failed
    // run.
    EXPECT_EQ(run.out, "");
}

// The generator names each test after its row, for example
// Rows/CommandLineError.ExitsWithThreeAndSaysWhy/NoStore, instead of by its index.
INSTANTIATE_TEST_SUITE_P(Rows, CommandLineError, testing::ValuesIn(USAGE_CASES),
                         [](const testing::TestParamInfo<UsageCase>& row) { return std::string(row.param.name); });

TEST(CollateralCommandLine, HelpListsTheCommandsTheExitStatusesAndTheEnvironment)
{
    const ProgramRun help = runCollateral({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    // Fragments are searched, not the whole text, so help may be reworded around them. The two
    // exit status rows include their leading spaces and column gap, so a change of the table's
    // layout fails here.
    for (const char* shown :
         {"import", "fetch", "refresh", "list", "--store", "--image", "--root-ca", "--quiet", "--verbose",
          "ZUV_COLLATERAL_STORE", "ZUV_COLLATERAL_IMAGE", "ZUV_COLLATERAL_FROM", "ZUV_STORE", "ZUV_ENCLAVE",
          "  3  the command line is wrong", "  6  the store could not be written or locked"}) {
        EXPECT_NE(help.out.find(shown), std::string::npos) << shown;
    }
    const ProgramRun version = runCollateral({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    // Compared whole, so a new version number has to be changed here too.
    EXPECT_EQ(version.out, "zuv-collateral 1.0.0\n");
}

// The build's sample set, imported through the command line.
class ImportedSample : public testing::Test {
protected:
    // Must be declared before storeFolder, whose initializer uses it. GoogleTest builds a new
    // fixture object for each test, so no test sees another's store.
    verifytest::ScratchFolder scratch;
    // Only a path: nothing is created here, and a test that needs a store has to import into it
    // first.
    std::string storeFolder = (scratch / "store").string();
};

TEST_F(ImportedSample, ImportThenListTellsEveryUnitAndTakesTheStoreFromTheEnvironment)
{
    const ProgramRun imported = runCollateral({"import", ZUV_SAMPLE_DIR "/collateral", "--store", storeFolder});
    ASSERT_EQ(imported.exitCode, 0) << imported.err;
    EXPECT_EQ(imported.out, "imported the collateral of FMSPC 00906EA10000 (platform CA) into " + storeFolder + "\n");

    // No --store is given, so a successful listing shows that the folder came from the variable.
    const ProgramRun listed = runCollateral({"list", "-q"}, {{"ZUV_COLLATERAL_STORE", storeFolder}});
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    // The dates are those of the sample set; a sample built with other dates needs other lines
    // here. Each line is matched up to its newline, so extra text after the state would fail.
    for (const char* line :
         {"root-ca-crl  issued 2024-01-01T00:00:00Z  next update 2034-01-01T00:00:00Z  current\n",
          "qe-identity  issued 2025-01-01T00:00:00Z  next update 2033-01-01T00:00:00Z  current\n",
          "pck-crl/platform  issued 2024-01-01T00:00:00Z  next update 2034-01-01T00:00:00Z  current\n",
          "tcb-info/00906EA10000  issued 2025-01-01T00:00:00Z  next update 2033-01-01T00:00:00Z  "
          "current\n"}) {
        EXPECT_NE(listed.out.find(line), std::string::npos) << line;
    }
    // Goes beyond the listing: the stored units must be enough for the enclave to verify the
    // sample quote with verdict OK.
    EXPECT_FALSE(problemVerifyingThroughStore(storeFolder, ZUV_SAMPLE_DIR "/quote.bin").has_value());
}

// The store and the image come from the tool's own variable, else from the shared one, else from
// nothing; the command line wins over both.
struct EnvironmentRow {
    const char* name;
    // Appended after the arguments that all rows of a test share.
    std::vector<std::string> options;
    std::map<std::string, std::string> environment;
    // True when the row must end up at the working store or image; false when it must fail with an
    // error that names the bad path.
    bool usesTheGoodOne;
};

TEST_F(ImportedSample, TheStoreComesFromTheOptionThenTheToolsVariableThenTheSharedOne)
{
    ASSERT_EQ(runCollateral({"import", ZUV_SAMPLE_DIR "/collateral", "--store", storeFolder}).exitCode, 0);
    // Never created, so a run that picks it has to fail.
    const std::string missing = (scratch / "no-store").string();
    // The bad path sits at the source that must lose, so a wrong order shows as a failure.
    // OwnVariableWinsOverAGoodShared turns this round: the tool's own variable names the missing
    // store, and the run must fail rather than fall back to the good shared one.
    const EnvironmentRow rows[] = {
        {"SharedVariable", {}, {{"ZUV_STORE", storeFolder}}, true},
        {"OwnVariableAlone", {}, {{"ZUV_COLLATERAL_STORE", storeFolder}}, true},
        {"OwnVariableWins", {}, {{"ZUV_COLLATERAL_STORE", storeFolder}, {"ZUV_STORE", missing}}, true},
        {"OwnVariableWinsOverAGoodShared", {}, {{"ZUV_COLLATERAL_STORE", missing}, {"ZUV_STORE", storeFolder}}, false},
        {"EmptyOwnVariableCountsAsUnset", {}, {{"ZUV_COLLATERAL_STORE", ""}, {"ZUV_STORE", storeFolder}}, true},
        {"OptionWins", {"--store", storeFolder}, {{"ZUV_COLLATERAL_STORE", missing}, {"ZUV_STORE", missing}}, true},
    };
    // The rows only list, so the single import above serves them all.
    for (const EnvironmentRow& row : rows) {
        std::vector<std::string> arguments = {"list", "--format", "json"};
        arguments.insert(arguments.end(), row.options.begin(), row.options.end());
        const ProgramRun listed = runCollateral(arguments, row.environment);
        if (row.usesTheGoodOne) {
            EXPECT_EQ(listed.exitCode, 0) << row.name << ": " << listed.err;
            EXPECT_NE(listed.out.find("tcb-info/00906EA10000"), std::string::npos) << row.name << ": " << listed.out;
        } else {
            EXPECT_EQ(listed.exitCode, 4) << row.name << ": " << listed.err;
            // The path in the message proves which source was used, not just that something
            // failed.
            EXPECT_NE(listed.err.find("no store at " + missing), std::string::npos) << row.name << ": " << listed.err;
        }
    }
}

TEST_F(ImportedSample, TheImageComesFromTheOptionThenTheToolsVariableThenTheSharedOne)
{
    const std::string image = ZUV_VERIFICATION_ENCLAVE_PATH;
    // Nothing is written at this path; the rows that lead to it expect the import to stop with
    // exit code 5.
    const std::string noAnchor = (scratch / "image-without-anchor.so").string();
    const EnvironmentRow rows[] = {
        {"SharedVariable", {}, {{"ZUV_ENCLAVE", noAnchor}}, false},
        {"OwnVariableAlone", {}, {{"ZUV_COLLATERAL_IMAGE", noAnchor}}, false},
        {"OwnVariableWins", {}, {{"ZUV_COLLATERAL_IMAGE", image}, {"ZUV_ENCLAVE", noAnchor}}, true},
        {"OptionWins", {"--image", image}, {{"ZUV_COLLATERAL_IMAGE", noAnchor}, {"ZUV_ENCLAVE", noAnchor}}, true},
    };
    for (const EnvironmentRow& row : rows) {
        // Each row starts without a store, so units imported by an earlier row cannot influence
        // the result of a later one.
        std::filesystem::remove_all(storeFolder);
        std::vector<std::string> arguments = {"import", ZUV_SAMPLE_DIR "/collateral", "--store", storeFolder};
        arguments.insert(arguments.end(), row.options.begin(), row.options.end());
        const ProgramRun imported = runCollateral(arguments, row.environment);
        if (row.usesTheGoodOne) {
            EXPECT_EQ(imported.exitCode, 0) << row.name << ": " << imported.err;
        } else {
            EXPECT_EQ(imported.exitCode, 5) << row.name << ": " << imported.err;
            EXPECT_NE(imported.err.find("no trust anchor in " + noAnchor), std::string::npos)
                << row.name << ": " << imported.err;
        }
    }
}

TEST_F(ImportedSample, TheTrustAnchorDecidesWhatMayBeImported)
{
    const verifytest::ScratchFolder other;
    // A root made for this test, which did not issue the sample collateral. It is also the only
    // file in the folder, which the row AFolderWithoutItems relies on.
    verifytest::writeFile(other / "root.pem", testpki::makeCollateral().trustedRoot);
    const struct {
        const char* name;
        std::vector<std::string> options;
        int exitCode;
        const char* message;
    } rows[] = {
        {"AnotherRootCa",
         {"--root-ca", (other / "root.pem").string()},
         1,
         "unit root-ca-crl refused: the root CA CRL does not verify"},
        {"AnImageWithoutTrustAnchorFile", {"--image", (other / "image.so").string()}, 5, "no trust anchor in"},
        {"AFolderWithoutItems", {}, 4, "pck_crl_issuer_chain.pem"},
    };
    for (const auto& row : rows) {
        // The expected exit code also picks the source: 4 imports from the folder that holds only
        // root.pem, any other code from the sample set. A new row with code 4 would therefore not
        // read the sample.
        std::vector<std::string> arguments = {
            "import", std::string(row.exitCode == 4 ? other.path().string() : ZUV_SAMPLE_DIR "/collateral"), "--store",
            storeFolder};
        arguments.insert(arguments.end(), row.options.begin(), row.options.end());
        const ProgramRun run = runCollateral(arguments);
        EXPECT_EQ(run.exitCode, row.exitCode) << row.name << ": " << run.err;
        EXPECT_NE(run.err.find(row.message), std::string::npos) << row.name << ": " << run.err;
        // A refused import must not leave the root CA CRL unit behind, whichever of the three
        // reasons stopped it.
        EXPECT_FALSE(std::filesystem::exists(scratch / "store" / "root-ca-crl")) << row.name;
    }
}

} // namespace
} // namespace movra::zuv::collateraltest
