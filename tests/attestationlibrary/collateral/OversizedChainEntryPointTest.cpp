// The exported entry points on chains with far more certificates than their role can hold: each is
// refused with its malformed status, and quickly, since the blocks are counted before any is decoded.
#include "testpki/CollateralInputs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <ostream>
#include <string>

namespace {

using namespace movra::zuv::testpki;

// About 23 MB of PEM text.
constexpr size_t REPEATED_CERTIFICATES = 16'000;
// Generous, for sanitizer builds on a loaded machine: the refusal itself takes a few milliseconds
// (it used to take 5 to 7 seconds).
constexpr std::chrono::seconds REFUSAL_BOUND{2};

const Collateral& collateral()
{
    static const Collateral made = makeCollateral();
    return made;
}

std::string repeated(const std::string& pem)
{
    std::string text;
    text.reserve(pem.size() * REPEATED_CERTIFICATES);
    for (size_t i = 0; i < REPEATED_CERTIFICATES; ++i) {
        text += pem;
    }
    return text;
}

uint32_t signedDocumentWithRepeatedSigner(SignedDocument kind)
{
    SignedDocumentInputs inputs(collateral(), kind);
    inputs.chain = repeated(collateral().pki.tcbSigning.pem);
    return inputs.verifyAt(DEFAULT_CHECK_TIME);
}

struct OversizedEntryPointCase {
    const char* name;
    std::function<uint32_t()> call;
    Status expected;
};

void PrintTo(const OversizedEntryPointCase& row, std::ostream* out)
{
    *out << row.name;
}

class OversizedChainEntryPoint : public ::testing::TestWithParam<OversizedEntryPointCase> {};

TEST_P(OversizedChainEntryPoint, IsRefusedQuicklyWithItsMalformedStatus)
{
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(GetParam().call(), GetParam().expected);
    EXPECT_LT(std::chrono::steady_clock::now() - start, REFUSAL_BOUND);
}

const OversizedEntryPointCase OVERSIZED_CASES[] = {
    {"PckCertificateChainRepeatingThePckCertificate",
     [] {
         PckChainInputs inputs(collateral());
         inputs.chain = repeated(collateral().pki.pck.pem);
         return inputs.verifyAt(DEFAULT_CHECK_TIME);
     },
     STATUS_UNSUPPORTED_CERT_FORMAT},
    {"TcbInfoIssuerChainRepeatingTheSigner", [] { return signedDocumentWithRepeatedSigner(SignedDocument::TcbInfo); },
     STATUS_UNSUPPORTED_CERT_FORMAT},
    {"QeIdentityIssuerChainRepeatingTheSigner",
     [] { return signedDocumentWithRepeatedSigner(SignedDocument::QeIdentity); }, STATUS_UNSUPPORTED_CERT_FORMAT},
    {"CrlIssuerChainRepeatingTheRoot",
     [] {
         const std::string chain = repeated(collateral().pki.rootCa.pem);
         return zuvAttestationVerifyPCKRevocationList(collateral().rootCaCrl.c_str(), chain.c_str(),
                                                      collateral().trustedRoot.c_str());
     },
     STATUS_CRL_ISSUER_CHAIN_UNSUPPORTED_FORMAT},
};

INSTANTIATE_TEST_SUITE_P(EntryPoints, OversizedChainEntryPoint, ::testing::ValuesIn(OVERSIZED_CASES),
                         [](const auto& row) { return std::string(row.param.name); });

} // namespace
