// zuvAttestationVerifyQuote with a fuzzed quote against the fixed, valid collateral of the build's
// sample set (its PCK certificate, PCK CRL, TCB information and QE identity).
//
// Input: the quote bytes. The sample quote itself verifies with STATUS_OK; any other input must give
// a status of the enumeration and nothing else.
#include "SampleFiles.h"
#include "attestationlibrary/CheckTime.h"
#include "attestationlibrary/certificates/CertificateChain.h"
#include "attestationparsers/CheckTime.h"
#include "zuv/QuoteVerification.h"

#include <cstdlib>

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

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const int64_t checkTime = movra::zuv::fuzz::SAMPLE_CHECK_TIME;
    movra::zuv::kivo::resolveCheckTime(&checkTime);
    movra::zuv::tolm::parser::resolveCheckTime(&checkTime);
    const auto sample = movra::zuv::fuzz::readSampleSet(ZUV_SAMPLE_DIR);
    const auto& collateral = fixedCollateral();
    const uint32_t status =
        zuvAttestationVerifyQuote(sample.quote.data(), static_cast<uint32_t>(sample.quote.size()),
                                  collateral.pckCertificate.c_str(), collateral.pckCrl.c_str(),
                                  collateral.tcbInfo.c_str(), collateral.qeIdentity.c_str());
    if (status != STATUS_OK) {
        std::abort(); // the fixed collateral must verify its own quote, or the fuzzer stays shallow
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > UINT32_MAX) {
        return 0;
    }
    const auto& collateral = fixedCollateral();
    const std::vector<uint8_t> quote(data, data + size);
    const uint32_t status =
        zuvAttestationVerifyQuote(quote.data(), static_cast<uint32_t>(size), collateral.pckCertificate.c_str(),
                                  collateral.pckCrl.c_str(), collateral.tcbInfo.c_str(), collateral.qeIdentity.c_str());
    if (status > STATUS_ENCLAVE_IDENTITY_EXPIRED) {
        std::abort();
    }
    return 0;
}
