#pragma once

#include "attestationlibrary/certificates/CertificateChain.h"
#include "attestationlibrary/verifiers/CommonVerifier.h"
#include "attestationlibrary/verifiers/PckCrlVerifier.h"

namespace movra::zuv::kivo {

// Validates a two-certificate signing chain (root CA, TCB signing certificate) against the trusted
// root and the root CA's CRL. Shared by the TCB information and enclave identity verifiers.
class TCBSigningChain {
public:
    // A verify call's cache, when given, serves the signature checks; null checks everything anew.
    explicit TCBSigningChain(tolm::parser::VerifyCallCache* cache = nullptr);
    TCBSigningChain(const TCBSigningChain&) = delete;
    TCBSigningChain& operator=(const TCBSigningChain&) = delete;
    virtual ~TCBSigningChain() = default;

    // STATUS_OK or the first failing check: 2, 4 (the root is no issuing CA), 5, 22, 24 (the signing
    // certificate is a CA), 25, the CRL's 29/31/32, 27, 17, 26.
    virtual Status verify(const CertificateChain& chain, const pckparser::CrlStore& rootCaCrl,
                          const Certificate& trustedRoot) const;

private:
    CommonVerifier commonVerifier_;
    PckCrlVerifier crlVerifier_;
};

// STATUS_SIGNING_CERT_CHAIN_EXPIRED, STATUS_CRL_EXPIRED or documentExpired when the check time is
// later than the chain's root or topmost notAfter, the CRL's nextUpdate or the document's
// nextUpdate, in that order; STATUS_OK otherwise.
Status signedDocumentExpiry(const CertificateChain& chain, const pckparser::CrlStore& rootCaCrl,
                            int64_t documentNextUpdate, int64_t checkTime, Status documentExpired);

} // namespace movra::zuv::kivo
