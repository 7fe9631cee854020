#pragma once

#include "attestationlibrary/api/TrustedRootStep.h"
#include "attestationlibrary/certificates/CertificateChain.h"
#include "attestationlibrary/src/pckparser/crlstore/CrlStore.h"

#include <string>

namespace movra::zuv::kivo {

// The decoding a signed collateral document (TCB information, enclave identity) shares once the
// document itself has parsed: its issuer chain must parse and hold exactly two certificates and the
// root CA CRL must parse; then check(chain, crl, trustedRootCaPem) runs the document's check.
template <typename Check>
Status verifyWithSigningChain(const char* issuerChain, const char* rootCaCrl, const char* trustedRootCaPem,
                              Check&& check)
{
    CertificateChain chain(ISSUER_CHAIN_MAX_CERTIFICATES);
    if (const Status status = chain.parse(issuerChain); status != STATUS_OK) {
        return status;
    }
    if (chain.size() != SIGNING_CHAIN_LENGTH) {
        return STATUS_UNSUPPORTED_CERT_FORMAT;
    }
    pckparser::CrlStore crlStore;
    if (!crlStore.parse(rootCaCrl)) {
        return STATUS_CRL_UNSUPPORTED_FORMAT;
    }
    return check(chain, crlStore, std::string(trustedRootCaPem));
}

} // namespace movra::zuv::kivo
