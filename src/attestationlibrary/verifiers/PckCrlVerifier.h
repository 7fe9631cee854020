#pragma once

#include "attestationlibrary/certificates/CertificateChain.h"
#include "attestationlibrary/src/pckparser/crlstore/CrlStore.h"
#include "attestationlibrary/verifiers/CommonVerifier.h"

#include <memory>

namespace movra::zuv::kivo {

// The extensions every CRL must carry: CRL Number (2.5.29.20), Authority Key Identifier (2.5.29.35).
extern const std::vector<int> REQUIRED_CRL_EXTENSIONS;

// Checks that a CRL was issued by a given certificate and, with its issuer chain, that it chains
// to the trusted root.
class PckCrlVerifier {
public:
    PckCrlVerifier();
    // Checks with a verify call's cache serving the signature checks.
    explicit PckCrlVerifier(tolm::parser::VerifyCallCache* cache);
    explicit PckCrlVerifier(std::unique_ptr<CommonVerifier> commonVerifier);
    PckCrlVerifier(const PckCrlVerifier&) = delete;
    PckCrlVerifier& operator=(const PckCrlVerifier&) = delete;
    virtual ~PckCrlVerifier() = default;

    // The CRL's issuer record equals the issuer's subject in all six texts (raw included), the CRL
    // has the required extensions, and the issuer's key verifies it: STATUS_OK, 29, 31 or 32.
    virtual Status verify(const pckparser::CrlStore& crl, const Certificate& issuer) const;

    // The issuer chain has the shape the CRL's issuer asks for (the root alone for the root CA's
    // CRL; the root and a PCK CA for a PCK CRL), the CRL verifies against the chain's topmost
    // certificate, and the chain's root is the trusted root.
    Status verifyWithIssuerChain(const pckparser::CrlStore& crl, const CertificateChain& chain,
                                 const Certificate& trustedRoot) const;
    // The shape check of verifyWithIssuerChain: STATUS_OK, 3, 7, 29, 33 or 34 (34 also when the root
    // or the PCK CA is no CA with keyCertSign and cRLSign).
    Status verifyIssuerChain(const CertificateChain& chain, const pckparser::CrlStore& crl) const;
    // True when the CRL issuer's common name contains "CA".
    bool isIssuedByCa(const pckparser::CrlStore& crl) const;

private:
    std::unique_ptr<CommonVerifier> commonVerifier_;
};

} // namespace movra::zuv::kivo
