// zuv-verify verify QUOTE --store STORE: the quote's collateral found in the store by the FMSPC and
// CA type the enclave reads from the quote; a unit the store lacks named with the command that
// fetches it.
#include "FleetSupport.h"

#include <gtest/gtest.h>

namespace movra::zuv::collateraltest {
namespace {

ProgramRun runVerify(const std::vector<std::string>& arguments)
{
    return ChildProcess(ZUV_VERIFY_PROGRAM, arguments).wait();
}

TEST(VerifyThroughStore, FindsTheQuotesCollateralOrNamesTheFetchThatGetsIt)
{
    const verifytest::ScratchFolder scratch;
    const std::string full = (scratch / "full").string();
    const std::string partial = (scratch / "partial").string();
    ASSERT_EQ(runCollateral({"import", ZUV_SAMPLE_DIR "/collateral", "--store", full}).exitCode, 0);
    ASSERT_EQ(runCollateral({"import", ZUV_SAMPLE_DIR "/collateral", "--store", partial}).exitCode, 0);
    std::filesystem::remove_all(scratch / "partial" / "tcb-info");

    const ProgramRun verified = runVerify({"verify", ZUV_SAMPLE_DIR "/quote.bin", "--store", full, "--json"});
    EXPECT_EQ(verified.exitCode, 0) << verified.err;
    EXPECT_NE(verified.out.find("\"accepted\":true"), std::string::npos) << verified.out;
    EXPECT_NE(verified.out.find("JARN_VERDICT_OK"), std::string::npos) << verified.out;

    const ProgramRun missing = runVerify({"verify", ZUV_SAMPLE_DIR "/quote.bin", "--store", partial});
    EXPECT_EQ(missing.exitCode, 4);
    EXPECT_EQ(missing.err, "zuv-verify: " + partial +
                               " lacks the collateral of FMSPC 00906EA10000 (platform CA): the store holds no unit "
                               "tcb-info/00906EA10000; fetch it with: zuv-collateral fetch --from URL --store " +
                               partial + " --fmspc 00906EA10000 --ca platform\n");
}

} // namespace
} // namespace movra::zuv::collateraltest
