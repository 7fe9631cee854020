// zuv-testpki's exit codes, messages and output folder, run in-process.
#include "Tool.h"
#include "TemporaryFolder.h"
#include "WrittenSet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace movra::zuv::tools::test {
namespace {

namespace fs = std::filesystem;

struct RunResult {
    int exitCode;
    std::string out;
    std::string err;
};

RunResult run(const std::vector<std::string>& arguments)
{
    std::ostringstream out;
    std::ostringstream err;
    const int exitCode = runTestPki(arguments, out, err);
    return {exitCode, out.str(), err.str()};
}

void writeText(const fs::path& path, const std::string& text)
{
    std::ofstream(path) << text;
}

TEST(Tool, HelpGoesToStandardOutputWithExitZero)
{
    const RunResult help = run({"--help"});
    EXPECT_EQ(help.exitCode, EXIT_WRITTEN);
    EXPECT_EQ(help.out.rfind("usage: zuv-testpki --out DIR [options]\n", 0), 0u);
    EXPECT_EQ(help.err, "");
}

TEST(Tool, UsageErrorGoesToStandardErrorWithExitThree)
{
    const RunResult bad = run({"--out", "x", "--pce-svn", "1e3"});
    EXPECT_EQ(bad.exitCode, 3) << "the exit status of a bad command line on every tool";
    EXPECT_EQ(bad.out, "");
    EXPECT_EQ(bad.err, "zuv-testpki: --pce-svn: expected a number from 0 to 65535, got '1e3'\n"
                       "Try 'zuv-testpki --help' for the list of options.\n");
}

TEST(Tool, VerboseTellsWhatWasWrittenAndQuietExcludesIt)
{
    TemporaryFolder folder;
    const RunResult verbose = run({"--out", folder.path().string(), "-v"});
    EXPECT_EQ(verbose.exitCode, EXIT_WRITTEN);
    EXPECT_EQ(verbose.err, "zuv-testpki: wrote a sample set into " + folder.path().string() + " under a new root CA\n");
    const RunResult both = run({"--out", "x", "--quiet", "--verbose"});
    EXPECT_EQ(both.exitCode, EXIT_USAGE);
    EXPECT_EQ(both.err.rfind("zuv-testpki: --quiet excludes --verbose", 0), 0u) << both.err;
}

TEST(Tool, AFleetHasAQuoteForEachPlatformAndItsCollateralOnceInTheServedTree)
{
    const TemporaryFolder folder;
    const RunResult written = run({"--out", folder.path().string(), "--fleet", "5"});
    ASSERT_EQ(written.exitCode, EXIT_WRITTEN) << written.err;
    for (int k = 1; k <= 5; ++k) {
        EXPECT_GT(fs::file_size(folder.path() / ("platform-" + std::to_string(k)) / "quote.bin"), 0u) << k;
    }
    EXPECT_FALSE(fs::exists(folder.path() / "platform-6"));
    const fs::path service = folder.path() / "service";
    for (const char* file :
         {"root-ca-crl/root_ca_crl.pem", "qe-identity/qe_identity.json", "qe-identity/qe_identity_issuer_chain.pem",
          "pck-crl/platform/pck_crl.pem", "pck-crl/platform/pck_crl_issuer_chain.pem", "pck-crl/processor/pck_crl.pem",
          "pck-crl/processor/pck_crl_issuer_chain.pem"}) {
        EXPECT_GT(fs::file_size(service / file), 0u) << file;
    }
    std::vector<std::string> fmspcs;
    for (const auto& entry : fs::directory_iterator(service / "tcb-info")) {
        fmspcs.push_back(entry.path().filename().string());
        EXPECT_GT(fs::file_size(entry.path() / "tcb_info.json"), 0u);
        EXPECT_GT(fs::file_size(entry.path() / "tcb_info_issuer_chain.pem"), 0u);
    }
    std::sort(fmspcs.begin(), fmspcs.end());
    EXPECT_EQ(fmspcs, (std::vector<std::string>{"00906EA10000", "00906EA10001", "00906EA10002", "00906EA10003",
                                                "00906EA10004"}));
}

TEST(Tool, WritesEveryFileWithKeysForTheOwnerOnly)
{
    const TemporaryFolder folder;
    ASSERT_EQ(run({"--out", folder.path().string()}).exitCode, EXIT_WRITTEN);
    for (const char* name : COLLATERAL_FILE_NAMES) {
        EXPECT_GT(fs::file_size(folder.path() / "collateral" / name), 0u) << name;
    }
    for (const char* name : {"quote.bin", "trusted_root_ca.pem", "pck_certificate_chain.pem"}) {
        EXPECT_GT(fs::file_size(folder.path() / name), 0u) << name;
    }
    EXPECT_EQ(fs::status(folder.path() / "keys").permissions(), fs::perms::owner_all);
    size_t keys = 0;
    for (const fs::directory_entry& key : fs::directory_iterator(folder.path() / "keys")) {
        EXPECT_EQ(key.status().permissions(), fs::perms::owner_read | fs::perms::owner_write) << key.path();
        EXPECT_EQ(readFile(key.path()).rfind("-----BEGIN PRIVATE KEY-----", 0), 0u) << key.path();
        ++keys;
    }
    EXPECT_EQ(keys, 5u);
}

TEST(Tool, CommandLineConventions)
{
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        int exitCode;
        const char* out;
        const char* err;
    };
    const Case cases[] = {
        {"version", {"--version"}, EXIT_WRITTEN, "zuv-testpki " ZUV_TESTPKI_EXPECTED_VERSION "\n", ""},
        {"a short option",
         {"--out", "x", "-j", "4"},
         EXIT_USAGE,
         "",
         "zuv-testpki: unknown option '-j'\nTry 'zuv-testpki --help' for the list of options.\n"},
        {"like-build with a root",
         {"--out", "x", "--like-build", "b", "--root-ca", "r.pem", "--root-key", "k.pem"},
         EXIT_USAGE,
         "",
         "zuv-testpki: --like-build cannot be combined with --root-ca or --root-key: it names the build's root\n"
         "Try 'zuv-testpki --help' for the list of options.\n"},
        {"an unwritable folder",
         {"--out", "/proc/zuv-testpki"},
         EXIT_FAILED,
         "",
         "zuv-testpki: cannot write the set into /proc/zuv-testpki: No such file or directory "
         "(/proc/zuv-testpki/collateral)\n"},
        {"like-build without a build",
         {"--out", "x", "--like-build", "/nonexistent"},
         EXIT_FAILED,
         "",
         "zuv-testpki: --like-build /nonexistent: no sample root at /nonexistent/sample/trusted_root_ca.pem "
         "(is it a configured build tree?)\n"},
    };
    for (const Case& c : cases) {
        const RunResult result = run(c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.name;
        EXPECT_EQ(result.out, c.out) << c.name;
        EXPECT_EQ(result.err, c.err) << c.name;
    }
}

TEST(Tool, RefusesANonEmptyFolderUnlessForced)
{
    const TemporaryFolder folder;
    writeText(folder.path() / "notes.txt", "someone's file");
    const RunResult refused = run({"--out", folder.path().string()});
    EXPECT_EQ(refused.exitCode, EXIT_FAILED);
    EXPECT_EQ(refused.err, "zuv-testpki: " + folder.path().string() +
                               " is not empty; use --force to write the set into it anyway\n");
    EXPECT_FALSE(fs::exists(folder.path() / "quote.bin"));

    ASSERT_EQ(run({"--out", folder.path().string(), "--force"}).exitCode, EXIT_WRITTEN);
    EXPECT_EQ(WrittenSet(folder.path()).verifyQuote(), STATUS_OK);
    EXPECT_EQ(readFile(folder.path() / "notes.txt"), "someone's file");
}

TEST(Tool, ForcedRunReplacesAnEarlierSetWithReadOnlyKeys)
{
    const TemporaryFolder folder;
    ASSERT_EQ(run({"--out", folder.path().string()}).exitCode, EXIT_WRITTEN);
    const std::string firstRoot = readFile(folder.path() / "trusted_root_ca.pem");
    fs::permissions(folder.path() / "keys" / "pck.key.pem", fs::perms::owner_read, fs::perm_options::replace);

    ASSERT_EQ(run({"--out", folder.path().string(), "--force", "--tcb-status", "OutOfDate"}).exitCode, EXIT_WRITTEN);
    const WrittenSet second(folder.path());
    EXPECT_NE(second.trustedRoot, firstRoot);
    EXPECT_EQ(second.verifyQuote(), STATUS_TCB_OUT_OF_DATE);
}

TEST(Tool, OutThatIsAFileFailsWithExitOne)
{
    const TemporaryFolder folder;
    writeText(folder.path() / "file", "x");
    const RunResult failed = run({"--out", (folder.path() / "file").string(), "--force"});
    EXPECT_EQ(failed.exitCode, EXIT_FAILED);
    EXPECT_EQ(failed.err, "zuv-testpki: " + (folder.path() / "file").string() + " exists and is not a folder\n");
}

TEST(Tool, BuildsUnderAGivenRoot)
{
    const TemporaryFolder folder;
    const fs::path first = folder.path() / "first";
    ASSERT_EQ(run({"--out", first.string()}).exitCode, EXIT_WRITTEN);
    const fs::path second = folder.path() / "second";
    const RunResult underRoot = run({"--out", second.string(), "--root-ca", (first / "trusted_root_ca.pem").string(),
                                     "--root-key", (first / "keys" / "root_ca.key.pem").string(), "--ca", "processor"});
    ASSERT_EQ(underRoot.exitCode, EXIT_WRITTEN) << underRoot.err;

    const WrittenSet set(second);
    EXPECT_EQ(set.trustedRoot, readFile(first / "trusted_root_ca.pem"));
    EXPECT_EQ(readFile(second / "keys" / "root_ca.key.pem"), readFile(first / "keys" / "root_ca.key.pem"));
    EXPECT_EQ(set.verifyQuote(), STATUS_OK);
    EXPECT_EQ(set.verifyPckChain(), STATUS_OK);
    EXPECT_EQ(set.verifyTcbInfo(), STATUS_OK);
    EXPECT_EQ(set.verifyQeIdentity(), STATUS_OK);
    // The chains end in the given root, so the first set's root CA CRL applies too.
    const WrittenSet firstSet(first);
    EXPECT_EQ(zuvAttestationVerifyTCBInfo(set.tcbInfo.c_str(), set.tcbInfoIssuerChain.c_str(),
                                          firstSet.rootCaCrl.c_str(), firstSet.trustedRoot.c_str(), &CHECK_TIME),
              STATUS_OK);
}

struct BadRootCase {
    const char* name;
    const char* certificateFile; // in the first set's folder
    const char* keyFile;
    const char* message; // found in the message, which starts "zuv-testpki: <folder>/"
};

void PrintTo(const BadRootCase& row, std::ostream* out)
{
    *out << row.name;
}

class BadRoot : public testing::TestWithParam<BadRootCase> {};

TEST_P(BadRoot, FailsWithExitOneAndWritesNothing)
{
    const TemporaryFolder folder;
    ASSERT_EQ(run({"--out", folder.path().string()}).exitCode, EXIT_WRITTEN);
    writeText(folder.path() / "empty.pem", "");
    const fs::path out = folder.path() / "out";
    const RunResult failed =
        run({"--out", out.string(), "--root-ca", (folder.path() / GetParam().certificateFile).string(), "--root-key",
             (folder.path() / GetParam().keyFile).string()});
    EXPECT_EQ(failed.exitCode, EXIT_FAILED);
    EXPECT_EQ(failed.err.rfind("zuv-testpki: ", 0), 0u) << failed.err;
    EXPECT_NE(failed.err.find(GetParam().message), std::string::npos) << failed.err;
    EXPECT_FALSE(fs::exists(out));
}

INSTANTIATE_TEST_SUITE_P(
    Tool, BadRoot,
    testing::Values(BadRootCase{"MissingCertificate", "absent.pem", "keys/root_ca.key.pem", "absent.pem: no such file"},
                    BadRootCase{"KeyOfAnotherCertificate", "trusted_root_ca.pem", "keys/pck.key.pem",
                                "keys/pck.key.pem is not the private key of "},
                    BadRootCase{"KeyInsteadOfCertificate", "keys/root_ca.key.pem", "keys/root_ca.key.pem",
                                "keys/root_ca.key.pem: no PEM certificate in the file"},
                    BadRootCase{"CertificateInsteadOfKey", "trusted_root_ca.pem", "trusted_root_ca.pem",
                                "trusted_root_ca.pem: no usable private key"},
                    BadRootCase{"EmptyKeyFile", "trusted_root_ca.pem", "empty.pem", "empty.pem: no usable private key"},
                    BadRootCase{"FolderAsCertificate", "keys", "keys/root_ca.key.pem", "keys: it is a folder"}),
    [](const testing::TestParamInfo<BadRootCase>& row) { return row.param.name; });

} // namespace
} // namespace movra::zuv::tools::test
