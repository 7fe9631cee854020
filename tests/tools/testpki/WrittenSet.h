// A set written by zuv-testpki, read back from its folder, and the library's entry points run on it.
#pragma once

#include "SamplePkiWriter.h"
#include "zuv/QuoteVerification.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace movra::zuv::tools::test {

// 2026-01-01T00:00:00Z, inside every default validity window.
inline constexpr int64_t CHECK_TIME = 1'767'225'600;

inline std::string readFile(const std::filesystem::path& path)
{
    // Binary mode keeps the bytes as stored. Text mode on Windows would turn CR LF into LF and
    // could change the quote.
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw std::runtime_error("cannot read " + path.string());
    }
    std::ostringstream text;
    // An empty file gives an empty string: inserting no characters only sets failbit on text,
    // which is not tested here.
    text << file.rdbuf();
    return text.str();
}

// The first PEM block of a chain, with its END line.
inline std::string firstPemBlock(const std::string& chain)
{
    static const std::string end = "-----END CERTIFICATE-----";
    const size_t position = chain.find(end);
    // The cut ends right after the marker, so a line break is put back. A chain without the marker
    // gives an empty string.
    return position == std::string::npos ? std::string() : chain.substr(0, position + end.size()) + "\n";
}

// The constructor loads everything and throws if a file cannot be opened. The verify methods read
// the public fields at each call, so a changed field takes effect in the next call.
struct WrittenSet {
    explicit WrittenSet(const std::filesystem::path& folder)
    {
        const std::filesystem::path collateral = folder / "collateral";
        // The order has to match COLLATERAL_FILE_NAMES, because name i fills item i. Two swapped
        // entries would load without an error and put, say, a CRL where a chain belongs.
        std::string* const items[] = {&pckCrlIssuerChain,     &rootCaCrl, &pckCrl, &tcbInfoIssuerChain, &tcbInfo,
                                      &qeIdentityIssuerChain, &qeIdentity};
        for (size_t i = 0; i < std::size(items); ++i) {
            *items[i] = readFile(collateral / COLLATERAL_FILE_NAMES[i]);
        }
        const std::string quoteText = readFile(folder / "quote.bin");
        quote.assign(quoteText.begin(), quoteText.end());
        pckChain = readFile(folder / "pck_certificate_chain.pem");
        trustedRoot = readFile(folder / "trusted_root_ca.pem");
    }

    // zuvAttestationVerifyQuote with the chain's first certificate, the PCK CRL, the TCB
    // information and the QE identity.
    uint32_t verifyQuote() const
    {
        // The named local keeps the text alive while the call reads it through c_str().
        const std::string pckCertificate = firstPemBlock(pckChain);
        return zuvAttestationVerifyQuote(quote.data(), static_cast<uint32_t>(quote.size()), pckCertificate.c_str(),
                                         pckCrl.c_str(), tcbInfo.c_str(), qeIdentity.c_str());
    }
    uint32_t verifyPckChain(int64_t checkTime = CHECK_TIME) const
    {
        // The array has no labels: the root CA's CRL goes first, the PCK CRL second.
        const char* const crls[2] = {rootCaCrl.c_str(), pckCrl.c_str()};
        // The pointer refers to this method's own copy of checkTime, which ends with the call.
        return zuvAttestationVerifyPCKCertificate(pckChain.c_str(), crls, trustedRoot.c_str(), &checkTime);
    }
    uint32_t verifyTcbInfo(int64_t checkTime = CHECK_TIME) const
    {
        return zuvAttestationVerifyTCBInfo(tcbInfo.c_str(), tcbInfoIssuerChain.c_str(), rootCaCrl.c_str(),
                                           trustedRoot.c_str(), &checkTime);
    }
    uint32_t verifyQeIdentity(int64_t checkTime = CHECK_TIME) const
    {
        return zuvAttestationVerifyEnclaveIdentity(qeIdentity.c_str(), qeIdentityIssuerChain.c_str(), rootCaCrl.c_str(),
                                                   trustedRoot.c_str(), &checkTime);
    }

    std::string pckCrlIssuerChain;
    std::string rootCaCrl;
    std::string pckCrl;
    std::string tcbInfoIssuerChain;
    std::string tcbInfo;
    std::string qeIdentityIssuerChain;
    std::string qeIdentity;
    std::vector<uint8_t> quote;
    std::string pckChain;
    std::string trustedRoot;
};

} // namespace movra::zuv::tools::test
