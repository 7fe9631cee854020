// The build's sample set (written by zuv-testpki into ZUV_SAMPLE_DIR): a quote and the seven
// collateral texts under the root that the enclave image trusts, all valid at SAMPLE_CHECK_TIME.
#pragma once

#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace movra::zuv::fuzz {

// 2026-01-01T00:00:00Z, inside every validity window of a default sample set.
inline constexpr int64_t SAMPLE_CHECK_TIME = 1'767'225'600;

// The collateral files in the order of the collateral record's items.
inline constexpr std::array<const char*, 7> SAMPLE_COLLATERAL_FILES = {
    "pck_crl_issuer_chain.pem",     "root_ca_crl.pem",  "pck_crl.pem", "tcb_info_issuer_chain.pem", "tcb_info.json",
    "qe_identity_issuer_chain.pem", "qe_identity.json",
};

inline std::string readSampleFile(const std::string& folder, const std::string& name)
{
    std::ifstream file(folder + "/" + name, std::ios::binary);
    if (!file) {
        throw std::runtime_error("cannot read " + folder + "/" + name);
    }
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

struct SampleSet {
    std::vector<uint8_t> quote;
    std::array<std::string, 7> collateral;
    std::string pckCertificateChain;
};

inline SampleSet readSampleSet(const std::string& folder)
{
    SampleSet sample;
    const std::string quote = readSampleFile(folder, "quote.bin");
    sample.quote.assign(quote.begin(), quote.end());
    for (size_t i = 0; i < SAMPLE_COLLATERAL_FILES.size(); ++i) {
        sample.collateral[i] = readSampleFile(folder + "/collateral", SAMPLE_COLLATERAL_FILES[i]);
    }
    sample.pckCertificateChain = readSampleFile(folder, "pck_certificate_chain.pem");
    return sample;
}

} // namespace movra::zuv::fuzz
