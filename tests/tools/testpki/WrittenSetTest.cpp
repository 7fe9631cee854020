// Sets written by zuv-testpki, each checked with the library's entry points as a relying party
// would check it.
#include "WrittenSet.h"
#include "TemporaryFolder.h"
#include "Tool.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace movra::zuv::tools::test {
namespace {

// The statuses the four checks give: the quote, the PCK chain, the TCB information and the QE
// identity (the last three at CHECK_TIME).
struct Expected {
    // Each status starts as STATUS_OK, so a row names only the checks that should fail, and {}
    // means that all four pass. The rows use designated initializers, which must follow the order
    // of these members.
    uint32_t quote = STATUS_OK;
    uint32_t pckChain = STATUS_OK;
    uint32_t tcbInfo = STATUS_OK;
    uint32_t qeIdentity = STATUS_OK;
};

// One row: the options added after --out, and the statuses the written set must give. The name
// becomes the last part of the test's name, so it must be unique and made of letters and digits.
struct SetCase {
    const char* name;
    std::vector<std::string> options;
    Expected expected;
};

// GoogleTest finds this overload by the argument's type. Without it a failing row would be shown
// as the raw bytes of the struct.
void PrintTo(const SetCase& row, std::ostream* out)
{
    *out << row.name;
}

class WrittenSetCheck : public testing::TestWithParam<SetCase> {};

// Runs the tool in this process through runTestPki, then loads what it wrote and puts it through
// the four checks separately. An option must therefore change the status it is meant to change and
// leave the others as the row says.
TEST_P(WrittenSetCheck, GivesTheStatusTheOptionsAskFor)
{
    // Declared before the set, so it is destroyed after it.
    const TemporaryFolder folder;
    std::vector<std::string> arguments = {"--out", (folder.path() / "set").string()};
    arguments.insert(arguments.end(), GetParam().options.begin(), GetParam().options.end());
    std::ostringstream out;
    std::ostringstream err;
    // Fatal, because there would be no set to load below. The tool's own message is added to the
    // failure.
    ASSERT_EQ(runTestPki(arguments, out, err), EXIT_WRITTEN) << err.str();
    EXPECT_EQ(err.str(), "");

    const WrittenSet set(folder.path() / "set");
    const Expected& expected = GetParam().expected;
    // These four don't stop the test, so one run shows every status that differs.
    EXPECT_EQ(set.verifyQuote(), expected.quote);
    EXPECT_EQ(set.verifyPckChain(), expected.pckChain);
    EXPECT_EQ(set.verifyTcbInfo(), expected.tcbInfo);
    EXPECT_EQ(set.verifyQeIdentity(), expected.qeIdentity);
}

// Some faults reach two checks: a revoked PCK certificate fails both the quote and the PCK chain,
// and a revoked TCB signing certificate fails both the TCB information and the QE identity. A
// revoked intermediate shows in the chain alone. With the single level 200:0 the platform matches
// nothing and is not supported; adding 1:0 gives it a lower level to match, and that level's
// status is the result.
INSTANTIATE_TEST_SUITE_P(
    Tool, WrittenSetCheck,
    testing::Values(
        SetCase{"DefaultSetVerifies", {}, {}}, SetCase{"ProcessorCaSetVerifies", {"--ca", "processor"}, {}},
        SetCase{"OtherPlatformVerifies",
                {"--fmspc", "30606A000000", "--pce-id", "0102", "--tcb-components", "0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0",
                 "--pce-svn", "0", "--ppid", "FFEEDDCCBBAA99887766554433221100", "--cpu-svn",
                 "00000000000000000000000000000001"},
                {}},
        SetCase{"TcbOutOfDate", {"--tcb-status", "OutOfDate"}, {.quote = STATUS_TCB_OUT_OF_DATE}},
        SetCase{"TcbConfigurationNeeded",
                {"--tcb-status", "ConfigurationNeeded"},
                {.quote = STATUS_TCB_CONFIGURATION_NEEDED}},
        SetCase{"TcbRevoked", {"--tcb-status", "Revoked"}, {.quote = STATUS_TCB_REVOKED}},
        SetCase{"PlatformBelowEveryGivenLevel", {"--tcb-level", "200:0:UpToDate"}, {.quote = STATUS_TCB_NOT_SUPPORTED}},
        SetCase{"PlatformMatchesTheLowerGivenLevel",
                {"--tcb-level", "200:0:UpToDate", "--tcb-level", "1:0:OutOfDateConfigurationNeeded"},
                {.quote = STATUS_TCB_OUT_OF_DATE_CONFIGURATION_NEEDED}},
        SetCase{"QeOutOfDate", {"--qe-isvsvn", "5"}, {.quote = STATUS_TCB_OUT_OF_DATE}},
        SetCase{"PckRevoked", {"--revoke", "pck"}, {.quote = STATUS_PCK_REVOKED, .pckChain = STATUS_PCK_CERT_REVOKED}},
        SetCase{"IntermediateRevoked", {"--revoke", "intermediate"}, {.pckChain = STATUS_INTERMEDIATE_CA_REVOKED}},
        SetCase{"TcbSigningRevoked",
                {"--revoke", "tcb-signing"},
                {.tcbInfo = STATUS_TCB_SIGNING_CERT_REVOKED, .qeIdentity = STATUS_TCB_SIGNING_CERT_REVOKED}},
        SetCase{"BrokenQuoteSignature", {"--broken-signature", "quote"}, {.quote = STATUS_INVALID_QUOTE_SIGNATURE}},
        SetCase{"BrokenQeReportSignature",
                {"--broken-signature", "qe-report"},
                {.quote = STATUS_INVALID_QE_REPORT_SIGNATURE}},
        SetCase{"BrokenTcbInfoSignature",
                {"--broken-signature", "tcb-info"},
                {.tcbInfo = STATUS_TCB_INFO_INVALID_SIGNATURE}},
        SetCase{"BrokenQeIdentitySignature",
                {"--broken-signature", "qe-identity"},
                {.qeIdentity = STATUS_ENCLAVE_IDENTITY_INVALID_SIGNATURE}},
        SetCase{
            "TcbInfoExpired", {"--tcb-info-next-update", "2025-06-01T00:00:00Z"}, {.tcbInfo = STATUS_TCB_INFO_EXPIRED}},
        SetCase{"QeIdentityExpired",
                {"--qe-identity-next-update", "2025-06-01T00:00:00Z"},
                {.qeIdentity = STATUS_ENCLAVE_IDENTITY_EXPIRED}},
        SetCase{"PckExpired", {"--not-after", "pck=2025-12-31T23:59:59Z"}, {.pckChain = STATUS_PCK_CERT_CHAIN_EXPIRED}},
        SetCase{"PckCrlExpired", {"--crl-next-update", "pck=2025-12-31T23:59:59Z"}, {.pckChain = STATUS_CRL_EXPIRED}}),
    [](const testing::TestParamInfo<SetCase>& row) { return row.param.name; });

} // namespace
} // namespace movra::zuv::tools::test
