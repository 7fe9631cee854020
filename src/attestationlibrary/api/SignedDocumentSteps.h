#pragma once

#include "attestationlibrary/api/TrustedRootStep.h"
#include "attestationlibrary/certificates/CertificateChain.h"
#include "attestationlibrary/src/pckparser/crlstore/CrlStore.h"

namespace movra::zuv::kivo {

// The steps a signed collateral document (TCB information, enclave identity) shares once the
// document itself has parsed: its issuer chain must parse and hold exactly two certificates, the root
// CA CRL must parse, then the trusted root is parsed and verify(chain, crl, trustedRoot) runs. A
// trusted root that does not decode gives STATUS_UNSUPPORTED_CERT_FORMAT, one that lacks an extension
// STATUS_ROOT_CA_INVALID_EXTENSIONS.
template <typename Verify>
Status verifyWithSigningChain(const char* issuerChain, const char* rootCaCrl, const char* trustedRootCaPem,
                              Verify&& verify)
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
    return runWithTrustedRoot(STATUS_UNSUPPORTED_CERT_FORMAT, STATUS_ROOT_CA_INVALID_EXTENSIONS, [&] {
        const Certificate trustedRoot = Certificate::parse(trustedRootCaPem);
        return verify(chain, crlStore, trustedRoot);
    });
}

} // namespace movra::zuv::kivo
