// zuvAttestationVerifyQuote with a fuzzed quote against the fixed, valid collateral of the build's
// sample set (its PCK certificate, PCK CRL, TCB information and QE identity).
//
// Input: one mode byte, then the quote bytes.
//   mode bit 0     0: the quote as it is, so every change to signed bytes stops at a signature check;
//                  1: the bytes that parse as a quote are signed again the way a quoting enclave
//                  would (QE report data bound to a fixed attestation key, the QE report signed by
//                  the sample PCK key, the quote by the attestation key), so that fuzzed header,
//                  body, QE report and certification data reach the TCB, QE identity and enclave
//                  report checks
// The sample quote itself verifies with STATUS_OK; any input must give a status of the enumeration
// and nothing else.
#include "SampleFiles.h"
#include "attestationlibrary/certificates/CertificateChain.h"
#include "attestationlibrary/quote/Quote.h"
#include "testpki/KeyPair.h"
#include "testpki/QuoteBuilder.h"
#include "zuv/QuoteVerification.h"

#include <cstdlib>
#include <span>
#include <vector>

namespace {

struct FixedCollateral {
    std::string pckCertificate;
    std::string pckCrl;
    std::string tcbInfo;
    std::string qeIdentity;
};

const FixedCollateral& fixedCollateral()
{
    static const FixedCollateral collateral = [] {
        const auto sample = movra::zuv::fuzz::readSampleSet(ZUV_SAMPLE_DIR);
        const auto chain = movra::zuv::kivo::splitPemChain(sample.pckCertificateChain);
        if (chain.empty()) {
            std::abort();
        }
        return FixedCollateral{chain.front(), sample.collateral[2], sample.collateral[4], sample.collateral[6]};
    }();
    return collateral;
}

// The quote signed again: the fuzzed fields with fresh signatures, or the bytes as they are when
// they do not parse.
std::vector<uint8_t> signedAgain(std::span<const uint8_t> bytes)
{
    movra::zuv::kivo::Quote parsed;
    if (!parsed.parse(bytes)) {
        return std::vector<uint8_t>(bytes.begin(), bytes.end());
    }
    static const movra::zuv::testpki::KeyPair pckKey = movra::zuv::testpki::KeyPair::fromPrivateKeyPem(
        movra::zuv::fuzz::readSampleFile(ZUV_SAMPLE_DIR "/keys", "pck.key.pem"));
    static const movra::zuv::testpki::KeyPair attestationKey = movra::zuv::testpki::KeyPair::generate();
    movra::zuv::testpki::QuoteBuilder builder;
    builder.header = parsed.getHeader();
    builder.body = parsed.getBody();
    builder.qeReport = parsed.getSignatureData().qeReport;
    builder.qeAuthData = parsed.getSignatureData().qeAuthData.data;
    builder.certDataType = parsed.getSignatureData().qeCertData.type;
    builder.certData = parsed.getSignatureData().qeCertData.data;
    builder.attestationKey = attestationKey;
    builder.pckKey = pckKey;
    return builder.build();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const auto sample = movra::zuv::fuzz::readSampleSet(ZUV_SAMPLE_DIR);
    const auto& collateral = fixedCollateral();
    const uint32_t status = zuvAttestationVerifyQuote(sample.quote.data(), static_cast<uint32_t>(sample.quote.size()),
                                                      collateral.pckCertificate.c_str(), collateral.pckCrl.c_str(),
                                                      collateral.tcbInfo.c_str(), collateral.qeIdentity.c_str());
    const std::vector<uint8_t> resigned = signedAgain(sample.quote);
    const uint32_t resignedStatus = zuvAttestationVerifyQuote(
        resigned.data(), static_cast<uint32_t>(resigned.size()), collateral.pckCertificate.c_str(),
        collateral.pckCrl.c_str(), collateral.tcbInfo.c_str(), collateral.qeIdentity.c_str());
    if (status != STATUS_OK || resignedStatus != STATUS_OK) {
        std::abort(); // the fixed collateral must verify its own quote, or the fuzzer stays shallow
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > UINT32_MAX) {
        return 0;
    }
    const auto& collateral = fixedCollateral();
    const std::span<const uint8_t> bytes(data + 1, size - 1);
    const std::vector<uint8_t> quote =
        (data[0] & 1) != 0 ? signedAgain(bytes) : std::vector<uint8_t>(bytes.begin(), bytes.end());
    const uint32_t status =
        zuvAttestationVerifyQuote(quote.data(), static_cast<uint32_t>(quote.size()), collateral.pckCertificate.c_str(),
                                  collateral.pckCrl.c_str(), collateral.tcbInfo.c_str(), collateral.qeIdentity.c_str());
    if (status > STATUS_ENCLAVE_IDENTITY_EXPIRED) {
        std::abort();
    }
    return 0;
}
