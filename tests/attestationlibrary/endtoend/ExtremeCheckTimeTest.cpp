// A check date that ASN1 times cannot hold is still a check date: the verifiers judge expiry
// against it, and everything has expired by then.
#include "testpki/Collateral.h"
#include "zuv/QuoteVerification.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using namespace movra::zuv;
using namespace movra::zuv::testpki;

class ExtremeCheckTime : public ::testing::TestWithParam<int64_t> {};

TEST_P(ExtremeCheckTime, EverythingHasExpired)
{
    const Collateral c = makeCollateral();
    const int64_t checkTime = GetParam();
    const char* const crls[2] = {c.rootCaCrl.c_str(), c.pckCrl.c_str()};
    EXPECT_EQ(zuvAttestationVerifyPCKCertificate(c.pckChain.c_str(), crls, c.trustedRoot.c_str(), &checkTime),
              STATUS_PCK_CERT_CHAIN_EXPIRED);
    EXPECT_EQ(zuvAttestationVerifyTCBInfo(c.tcbInfo.c_str(), c.tcbInfoIssuerChain.c_str(), c.rootCaCrl.c_str(),
                                          c.trustedRoot.c_str(), &checkTime),
              STATUS_SIGNING_CERT_CHAIN_EXPIRED);
}

// The first second of the year 10000, and the largest time value.
INSTANTIATE_TEST_SUITE_P(BeyondAsn1Times, ExtremeCheckTime,
                         ::testing::Values(int64_t{253'402'300'800}, std::numeric_limits<int64_t>::max()));

} // namespace
