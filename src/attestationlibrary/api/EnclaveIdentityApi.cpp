// zuvAttestationVerifyEnclaveIdentity: an enclave identity document, its signing chain and freshness.
#include "attestationlibrary/api/CollateralChecks.h"
#include "attestationlibrary/api/EntryPointGuard.h"
#include "attestationlibrary/api/RememberedCheckTime.h"
#include "attestationlibrary/api/SignedDocumentSteps.h"
#include "attestationparsers/json/EnclaveIdentityParser.h"
#include "attestationparsers/json/ParserException.h"
#include "zuv/QuoteVerification.h"

using namespace movra::zuv::kivo;

// Decides the status of an identity document in stages, so the first stage that fails gives the
// answer. The document is decoded before verifyWithSigningChain is handed the issuer chain, root
// CA CRL and trusted root, and its callback passes the decoded values to checkEnclaveIdentity. The
// guard around the whole body keeps exceptions from crossing the C boundary.
extern "C" ZUV_API uint32_t zuvAttestationVerifyEnclaveIdentity(const char* enclaveIdentity,
                                                                const char* enclaveIdentityIssuerChain,
                                                                const char* rootCaCrl, const char* trustedRootCaPem,
                                                                const int64_t* expirationDate)
{
    return guardEntryPoint(STATUS_UNSUPPORTED_CERT_FORMAT, [&]() -> Status {
        const int64_t checkTime = resolveCheckTime(expirationDate);
        // A null expirationDate is not refused here; resolveCheckTime has already taken the
        // pointer as it came.
        if (enclaveIdentity == nullptr || enclaveIdentityIssuerChain == nullptr || rootCaCrl == nullptr ||
            trustedRootCaPem == nullptr) {
            return STATUS_UNSUPPORTED_CERT_FORMAT;
        }
        std::unique_ptr<EnclaveIdentity> identity;
        // Only a ParserException brings its own status; another exception, such as std::bad_alloc,
        // reaches the guard and gives STATUS_UNSUPPORTED_CERT_FORMAT.
        try {
            identity = EnclaveIdentityParser().parse(enclaveIdentity);
        } catch (const ParserException& exception) {
            return exception.getStatus();
        }
        return verifyWithSigningChain(
            enclaveIdentityIssuerChain, rootCaCrl, trustedRootCaPem,
            [&](const CertificateChain& chain, const pckparser::CrlStore& crl, const std::string& trustedRoot) {
                return checkEnclaveIdentity(*identity, chain, crl, trustedRoot, checkTime, nullptr);
            });
    });
}
