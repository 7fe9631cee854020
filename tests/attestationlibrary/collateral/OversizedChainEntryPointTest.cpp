// The exported entry points on chains with far more certificates than their role can hold: each is
// refused with its malformed status, and without decoding the blocks, since they are counted before
// any is decoded. The work is counted as the OpenSSL allocations the call makes: refusing sixteen
// thousand blocks takes no more of them than refusing a text just one block over the bound.
#include "support/DistinctPemCopies.h"
#include "support/OpensslAllocations.h"
#include "testpki/CollateralInputs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

namespace {

using namespace movra::zuv::testpki;
using movra::zuv::testsupport::distinctPemCopies;
using movra::zuv::testsupport::opensslAllocationsAreCounted;
using movra::zuv::testsupport::opensslAllocationsDuring;

// About 23 MB of PEM text.
constexpr size_t MANY_CERTIFICATES = 16'000;
// One more than a PCK certificate chain holds, two more than an issuer chain.
constexpr size_t FEW_CERTIFICATES = 4;

const Collateral& collateral()
{
    static const Collateral made = makeCollateral();
    return made;
}

uint32_t pckChainRepeatingThePckCertificate(const std::string& chain)
{
    PckChainInputs inputs(collateral());
    inputs.chain = chain;
    return inputs.verifyAt(DEFAULT_CHECK_TIME);
}

uint32_t tcbInfoWithIssuerChain(const std::string& chain)
{
    SignedDocumentInputs inputs(collateral(), SignedDocument::TcbInfo);
    inputs.chain = chain;
    return inputs.verifyAt(DEFAULT_CHECK_TIME);
}

uint32_t qeIdentityWithIssuerChain(const std::string& chain)
{
    SignedDocumentInputs inputs(collateral(), SignedDocument::QeIdentity);
    inputs.chain = chain;
    return inputs.verifyAt(DEFAULT_CHECK_TIME);
}

uint32_t rootCaCrlWithIssuerChain(const std::string& chain)
{
    return zuvAttestationVerifyPCKRevocationList(collateral().rootCaCrl.c_str(), chain.c_str(),
                                                 collateral().trustedRoot.c_str());
}

struct OversizedEntryPointCase {
    const char* name;
    // The certificate the chain carries copies of.
    const std::string& (*certificate)();
    // The entry point on valid inputs but for the chain.
    uint32_t (*call)(const std::string& chain);
    Status expected;
};

void PrintTo(const OversizedEntryPointCase& row, std::ostream* out)
{
    *out << row.name;
}

class OversizedChainEntryPoint : public ::testing::TestWithParam<OversizedEntryPointCase> {};

TEST_P(OversizedChainEntryPoint, IsRefusedWithoutDecodingItsBlocksWithItsMalformedStatus)
{
    ASSERT_TRUE(opensslAllocationsAreCounted()) << "OpenSSL allocated before the counter was installed";
    const OversizedEntryPointCase& row = GetParam();
    const std::string few = distinctPemCopies(row.certificate(), FEW_CERTIFICATES);
    const std::string many = distinctPemCopies(row.certificate(), MANY_CERTIFICATES);
    // A first call fills what OpenSSL keeps for the process, so the counted calls start alike.
    EXPECT_EQ(row.call(few), row.expected);

    const uint64_t refusingFew = opensslAllocationsDuring([&] { EXPECT_EQ(row.call(few), row.expected); });
    const uint64_t refusingMany = opensslAllocationsDuring([&] { EXPECT_EQ(row.call(many), row.expected); });
    // Decoding the blocks would take at least one allocation each: sixteen thousand more.
    EXPECT_LE(refusingMany, refusingFew + FEW_CERTIFICATES)
        << refusingFew << " OpenSSL allocations refusing " << FEW_CERTIFICATES << " blocks, " << refusingMany
        << " refusing " << MANY_CERTIFICATES;
}

const OversizedEntryPointCase OVERSIZED_CASES[] = {
    {"PckCertificateChainRepeatingThePckCertificate", []() -> const std::string& { return collateral().pki.pck.pem; },
     pckChainRepeatingThePckCertificate, STATUS_UNSUPPORTED_CERT_FORMAT},
    {"TcbInfoIssuerChainRepeatingTheSigner", []() -> const std::string& { return collateral().pki.tcbSigning.pem; },
     tcbInfoWithIssuerChain, STATUS_UNSUPPORTED_CERT_FORMAT},
    {"QeIdentityIssuerChainRepeatingTheSigner", []() -> const std::string& { return collateral().pki.tcbSigning.pem; },
     qeIdentityWithIssuerChain, STATUS_UNSUPPORTED_CERT_FORMAT},
    {"CrlIssuerChainRepeatingTheRoot", []() -> const std::string& { return collateral().pki.rootCa.pem; },
     rootCaCrlWithIssuerChain, STATUS_CRL_ISSUER_CHAIN_UNSUPPORTED_FORMAT},
};

INSTANTIATE_TEST_SUITE_P(EntryPoints, OversizedChainEntryPoint, ::testing::ValuesIn(OVERSIZED_CASES),
                         [](const auto& row) { return std::string(row.param.name); });

} // namespace
