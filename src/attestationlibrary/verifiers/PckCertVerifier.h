#pragma once

#include "attestationlibrary/certificates/CertificateChain.h"
#include "attestationlibrary/verifiers/CommonVerifier.h"
#include "attestationlibrary/verifiers/PckCrlVerifier.h"

#include <cstdint>

namespace movra::zuv::kivo {

// Decides whether a root, intermediate CA and PCK certificate chain is sound and trusted: roles
// present, the root and the intermediate issuing CAs and the PCK certificate no CA (4, 9, 14),
// each certificate signed by the next, the chain's root is the trusted root, nothing
// revoked by the two CRLs, and last, nothing expired at the check time.
class PckCertVerifier {
public:
    // A verify call's cache, when given, serves the signature checks; null checks everything anew.
    explicit PckCertVerifier(tolm::parser::VerifyCallCache* cache = nullptr);

    // The checks in order; the first failing one gives its status (expiry, 78 then 79, last).
    Status verify(const CertificateChain& chain, const pckparser::CrlStore& rootCaCrl,
                  const pckparser::CrlStore& intermediateCaCrl, const Certificate& trustedRoot,
                  int64_t checkTime) const;

private:
    CommonVerifier commonVerifier_;
    PckCrlVerifier crlVerifier_;
};

} // namespace movra::zuv::kivo
