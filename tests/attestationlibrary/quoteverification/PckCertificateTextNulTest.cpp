// zuvAttestationVerifyQuote reads its PCK certificate as a NUL-terminated text. Given a quote's
// certification data with a NUL after it, as the enclave holds it, it reads the first certificate
// of the chain before the first NUL: the PCK certificate when that text is the whole chain, and
// nothing it accepts otherwise.
#include "testpki/CertificationDataNuls.h"
#include "testpki/Collateral.h"
#include "zuv/QuoteVerification.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace movra::zuv::testpki;

class PckCertificateTextNul : public ::testing::TestWithParam<NulPlacement> {};

TEST_P(PckCertificateTextNul, EntryPointReadsTheTextBeforeTheFirstNul)
{
    static const Collateral collateral = makeCollateral();
    // std::string keeps a NUL after its bytes, as the enclave does after the certification data.
    const std::string pckCertificate = GetParam().certificationData(collateral.pki);
    const uint32_t status = zuvAttestationVerifyQuote(
        collateral.quote.data(), static_cast<uint32_t>(collateral.quote.size()), pckCertificate.c_str(),
        collateral.pckCrl.c_str(), collateral.tcbInfo.c_str(), collateral.qeIdentity.c_str());
    EXPECT_EQ(status, GetParam().readsAsWholeChain ? STATUS_OK : STATUS_UNSUPPORTED_PCK_CERT_FORMAT);
}

INSTANTIATE_TEST_SUITE_P(Placements, PckCertificateTextNul, ::testing::ValuesIn(nulPlacements()),
                         [](const auto& row) { return std::string(row.param.name); });

} // namespace
