// zuvAttestationVerifyPCKCertificate: a PCK certificate chain with both CRLs against the trusted root.
#include "attestationlibrary/api/CollateralChecks.h"
#include "attestationlibrary/api/EntryPointGuard.h"
#include "attestationlibrary/api/RememberedCheckTime.h"
#include "attestationlibrary/api/TrustedRootStep.h"
#include "attestationlibrary/certificates/CertificateChain.h"
#include "attestationlibrary/src/pckparser/crlstore/CrlStore.h"
#include "zuv/QuoteVerification.h"

using namespace movra::zuv::kivo;

// Decodes the chain, then both CRLs, and leaves the trusted root as text for
// checkPckCertificateChain to decode. A bad root is therefore reported only once the chain and the
// CRLs have decoded.
extern "C" ZUV_API uint32_t zuvAttestationVerifyPCKCertificate(const char* pemCertChain, const char* const crls[2],
                                                               const char* trustedRootCaPem,
                                                               const int64_t* expirationDate)
{
    return guardEntryPoint(STATUS_UNSUPPORTED_CERT_FORMAT, [&]() -> Status {
        const int64_t checkTime = resolveCheckTime(expirationDate);
        // The array pointer is tested before its elements, since the || chain stops at the first
        // null.
        if (pemCertChain == nullptr || trustedRootCaPem == nullptr || crls == nullptr || crls[0] == nullptr ||
            crls[1] == nullptr) {
            return STATUS_UNSUPPORTED_CERT_FORMAT;
        }
        CertificateChain chain(PCK_CHAIN_MAX_CERTIFICATES);
        if (const Status status = chain.parse(pemCertChain); status != STATUS_OK) {
            return status;
        }
        // checkPckCertificateChain tests the length too, but testing it here puts it ahead of the
        // CRLs: a two-certificate chain with a malformed CRL gives STATUS_UNSUPPORTED_CERT_FORMAT,
        // not STATUS_CRL_UNSUPPORTED_FORMAT.
        if (chain.size() != PCK_CHAIN_LENGTH) {
            return STATUS_UNSUPPORTED_CERT_FORMAT;
        }
        pckparser::CrlStore rootCaCrl;
        pckparser::CrlStore intermediateCaCrl;
        // The order in crls is fixed: the root CA CRL at 0, the PCK CRL at 1.
        if (!rootCaCrl.parse(crls[0]) || !intermediateCaCrl.parse(crls[1])) {
            return STATUS_CRL_UNSUPPORTED_FORMAT;
        }
        return checkPckCertificateChain(chain, rootCaCrl, intermediateCaCrl, trustedRootCaPem, checkTime, nullptr);
    });
}
