// zuvAttestationVerifyEnclaveIdentity: an enclave identity document, its signing chain and freshness.
#include "attestationlibrary/CheckTime.h"
#include "attestationlibrary/ParserException.h"
#include "attestationlibrary/api/EntryPointGuard.h"
#include "attestationlibrary/api/TrustedRootStep.h"
#include "attestationlibrary/certificates/CertificateChain.h"
#include "attestationlibrary/src/pckparser/crlstore/CrlStore.h"
#include "attestationlibrary/verifiers/EnclaveIdentityVerifier.h"
#include "attestationlibrary/verifiers/PckCertVerifier.h"
#include "attestationlibrary/verifiers/PckCrlVerifier.h"
#include "attestationlibrary/verifiers/TcbInfoVerifier.h"
#include "attestationparsers/ParserExceptions.h"
#include "attestationparsers/json/EnclaveIdentityParser.h"
#include "attestationparsers/json/TcbInfo.h"
#include "zuv/QuoteVerification.h"

using namespace movra::zuv::kivo;
using movra::zuv::tolm::parser::FormatException;
using movra::zuv::tolm::parser::InvalidExtensionException;
using movra::zuv::tolm::parser::json::TcbInfo;

extern "C" ZUV_API uint32_t zuvAttestationVerifyEnclaveIdentity(const char* enclaveIdentity,
                                                                const char* enclaveIdentityIssuerChain,
                                                                const char* rootCaCrl, const char* trustedRootCaPem,
                                                                const int64_t* expirationDate)
{
    return guardEntryPoint(STATUS_UNSUPPORTED_CERT_FORMAT, [&]() -> Status {
        const int64_t checkTime = resolveCheckTime(expirationDate);
        if (enclaveIdentity == nullptr || enclaveIdentityIssuerChain == nullptr || rootCaCrl == nullptr ||
            trustedRootCaPem == nullptr) {
            return STATUS_UNSUPPORTED_CERT_FORMAT;
        }
        std::unique_ptr<EnclaveIdentity> identity;
        try {
            identity = EnclaveIdentityParser().parse(enclaveIdentity);
        } catch (const ParserException& exception) {
            return exception.getStatus();
        }
        CertificateChain chain;
        if (const Status status = chain.parse(enclaveIdentityIssuerChain); status != STATUS_OK) {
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
            return EnclaveIdentityVerifier().verify(*identity, chain, crlStore, trustedRoot, checkTime);
        });
    });
}
