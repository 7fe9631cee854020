// Calls 0 and 2 read a quote's PEM chain as the text before the first NUL of its certification
// data: a NUL after the whole chain changes nothing, one before or inside it leaves a chain that is
// refused, whatever follows the NUL.
#include "testpki/CertificationDataNuls.h"
#include "testpki/harness/EnclaveHarness.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {

using namespace movra::zuv::enclavetest;
using namespace movra::zuv::testpki;

class CertificationDataNul : public ::testing::TestWithParam<NulPlacement> {
protected:
    // Collateral that verifies, with the row's certification data in its quote.
    static Collateral collateralWithRowData()
    {
        Collateral collateral = collateralUnderTrustedRoot();
        collateral.quote = withCertificationData(collateral.quote, GetParam().certificationData(collateral.pki));
        return collateral;
    }
};

TEST_P(CertificationDataNul, VerifyCallReadsTheChainBeforeTheFirstNul)
{
    const VerifyOutcome outcome = verifyCollateral(collateralWithRowData());
    ASSERT_EQ(outcome.callStatus, CALL_SUCCESS);
    if (GetParam().readsAsWholeChain) {
        EXPECT_EQ(outcome.result, JARN_SUCCESS);
        EXPECT_EQ(outcome.verdict, JARN_VERDICT_OK);
    } else {
        EXPECT_EQ(outcome.result, JARN_ERR_INVALID_PCK_CERT);
        EXPECT_EQ(outcome.verdict, JARN_VERDICT_UNSPECIFIED);
    }
}

TEST_P(CertificationDataNul, FmspcCallReadsTheChainBeforeTheFirstNul)
{
    const Collateral collateral = collateralWithRowData();
    std::array<uint8_t, 6> fmspc{};
    std::array<char, 16> caType{};
    FmspcCaCallArgs args{};
    args.result = 0xFFFFFFFF;
    args.quote = collateral.quote.data();
    args.quoteSize = static_cast<uint32_t>(collateral.quote.size());
    args.fmspc = fmspc.data();
    args.fmspcSize = static_cast<uint32_t>(fmspc.size());
    args.caType = caType.data();
    args.caTypeSize = static_cast<uint32_t>(caType.size());
    ASSERT_EQ(jarnEnclaveCall(verificationEnclave(), 0, &args), CALL_SUCCESS);
    if (GetParam().readsAsWholeChain) {
        ASSERT_EQ(args.result, JARN_SUCCESS);
        const PlatformFields platform;
        EXPECT_TRUE(std::equal(fmspc.begin(), fmspc.end(), platform.fmspc.begin(), platform.fmspc.end()));
        EXPECT_EQ(std::string(caType.data()), "platform");
    } else {
        EXPECT_EQ(args.result, JARN_ERR_PCK_CERT_UNSUPPORTED_FORMAT);
    }
}

INSTANTIATE_TEST_SUITE_P(Placements, CertificationDataNul, ::testing::ValuesIn(nulPlacements()),
                         [](const auto& row) { return std::string(row.param.name); });

} // namespace
