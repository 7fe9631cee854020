// The default collateral of the test PKI builder verifies through every entry point; each later
// test changes one thing of it.
#include "testpki/Collateral.h"
#include "zuv/QuoteVerification.h"

#include <gtest/gtest.h>

namespace {

using namespace movra::zuv::testpki;

TEST(DefaultCollateral, VerifiesThroughEveryEntryPoint)
{
    // Owns the texts that all calls below point into, so it must outlive them.
    const Collateral c = makeCollateral();
    const int64_t checkTime = DEFAULT_CHECK_TIME;
    // The order is fixed: the root CA CRL comes first, the PCK CRL second.
    const char* const crls[2] = {c.rootCaCrl.c_str(), c.pckCrl.c_str()};
    // The root CA issues this CRL itself, so the trusted root serves as the issuer chain too.
    EXPECT_EQ(zuvAttestationVerifyPCKRevocationList(c.rootCaCrl.c_str(), c.trustedRoot.c_str(), c.trustedRoot.c_str()),
              STATUS_OK);
    // The PCK CRL has another issuer and needs its own issuer chain, which must end at the same
    // trusted root.
    EXPECT_EQ(
        zuvAttestationVerifyPCKRevocationList(c.pckCrl.c_str(), c.pckCrlIssuerChain.c_str(), c.trustedRoot.c_str()),
        STATUS_OK);
    EXPECT_EQ(zuvAttestationVerifyPCKCertificate(c.pckChain.c_str(), crls, c.trustedRoot.c_str(), &checkTime),
              STATUS_OK);
    EXPECT_EQ(zuvAttestationVerifyTCBInfo(c.tcbInfo.c_str(), c.tcbInfoIssuerChain.c_str(), c.rootCaCrl.c_str(),
                                          c.trustedRoot.c_str(), &checkTime),
              STATUS_OK);
    EXPECT_EQ(zuvAttestationVerifyEnclaveIdentity(c.qeIdentity.c_str(), c.qeIdentityIssuerChain.c_str(),
                                                  c.rootCaCrl.c_str(), c.trustedRoot.c_str(), &checkTime),
              STATUS_OK);
    // Takes the PCK certificate alone, without chain, trusted root or check time.
    EXPECT_EQ(zuvAttestationVerifyQuote(c.quote.data(), static_cast<uint32_t>(c.quote.size()), c.pki.pck.pem.c_str(),
                                        c.pckCrl.c_str(), c.tcbInfo.c_str(), c.qeIdentity.c_str()),
              STATUS_OK);
}

} // namespace
