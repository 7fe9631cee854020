// zuvAttestationVerifyPCKRevocationList: a CRL against its issuer chain and the trusted root.
#include "attestationlibrary/api/EntryPointGuard.h"
#include "attestationlibrary/api/TrustedRootStep.h"
#include "attestationlibrary/certificates/CertificateChain.h"
#include "attestationlibrary/src/pckparser/crlstore/CrlStore.h"
#include "attestationlibrary/verifiers/PckCrlVerifier.h"
#include "zuv/QuoteVerification.h"

using namespace movra::zuv::kivo;

// The CRL is decoded first, the issuer chain second and the trusted root last, each with its own
// failure status. No date is taken.
extern "C" ZUV_API uint32_t zuvAttestationVerifyPCKRevocationList(const char* crl, const char* crlIssuerChain,
                                                                  const char* trustedRootCaPem)
{
    return guardEntryPoint(STATUS_CRL_UNSUPPORTED_FORMAT, [&]() -> Status {
        if (crl == nullptr || crlIssuerChain == nullptr || trustedRootCaPem == nullptr) {
            return STATUS_CRL_UNSUPPORTED_FORMAT;
        }
        pckparser::CrlStore crlStore;
        if (!crlStore.parse(crl)) {
            return STATUS_CRL_UNSUPPORTED_FORMAT;
        }
        // Bounds the work on a long text: more blocks than this limit make parse fail before any
        // certificate is decoded. No exact length is asked for afterwards.
        CertificateChain chain(ISSUER_CHAIN_MAX_CERTIFICATES);
        // Any chain fault gives this one status, so the position-dependent statuses of parse do
        // not reach the caller.
        if (chain.parse(crlIssuerChain) != STATUS_OK) {
            return STATUS_CRL_ISSUER_CHAIN_UNSUPPORTED_FORMAT;
        }
        // Passing the same status twice means a root that lacks an extension is not told apart
        // from one that does not decode.
        return runWithTrustedRoot(STATUS_TRUSTED_ROOT_CA_UNSUPPORTED_FORMAT, STATUS_TRUSTED_ROOT_CA_UNSUPPORTED_FORMAT,
                                  [&] {
                                      const Certificate trustedRoot = Certificate::parse(trustedRootCaPem);
                                      return PckCrlVerifier().verifyWithIssuerChain(crlStore, chain, trustedRoot);
                                  });
    });
}
