// Certificate and CRL times are converted against the remembered check time, but their value must
// not depend on it: a check date that ASN1 times cannot hold still reads every time exactly, and
// the verifiers then judge expiry against it.
#include "attestationlibrary/CheckTime.h"
#include "attestationlibrary/src/pckparser/crlstore/CrlStore.h"
#include "attestationparsers/CheckTime.h"
#include "attestationparsers/x509/Certificate.h"
#include "testpki/Collateral.h"
#include "zuv/QuoteVerification.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using namespace movra::zuv;
using namespace movra::zuv::testpki;

class ExtremeCheckTime : public ::testing::TestWithParam<int64_t> {
protected:
    void TearDown() override
    {
        // Leave ordinary remembered values for the tests that follow.
        const int64_t ordinary = DEFAULT_CHECK_TIME;
        tolm::parser::resolveCheckTime(&ordinary);
        kivo::resolveCheckTime(&ordinary);
    }
};

TEST_P(ExtremeCheckTime, TimesStillReadExactly)
{
    const Collateral collateral = makeCollateral();
    const int64_t checkTime = GetParam();
    tolm::parser::resolveCheckTime(&checkTime);
    kivo::resolveCheckTime(&checkTime);

    const auto certificate = tolm::parser::x509::Certificate::parse(collateral.pki.pck.pem);
    EXPECT_EQ(certificate.getValidity().getNotBeforeTime(), DEFAULT_NOT_BEFORE);
    EXPECT_EQ(certificate.getValidity().getNotAfterTime(), DEFAULT_NOT_AFTER);
    kivo::pckparser::CrlStore crl;
    ASSERT_TRUE(crl.parse(collateral.pckCrl));
    EXPECT_EQ(crl.getValidity().nextUpdate, DEFAULT_CRL_NEXT_UPDATE);
}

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
