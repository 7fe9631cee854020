// zuvAttestationVerifyTCBInfo: a TCB information document, its signing chain and freshness.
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

extern "C" ZUV_API uint32_t zuvAttestationVerifyTCBInfo(const char* tcbInfo, const char* tcbInfoIssuerChain,
                                                        const char* rootCaCrl, const char* trustedRootCaPem,
                                                        const int64_t* expirationDate)
{
    return guardEntryPoint(STATUS_UNSUPPORTED_CERT_FORMAT, [&]() -> Status {
        const int64_t checkTime = resolveCheckTime(expirationDate);
        if (tcbInfo == nullptr || tcbInfoIssuerChain == nullptr || rootCaCrl == nullptr ||
            trustedRootCaPem == nullptr) {
            return STATUS_UNSUPPORTED_CERT_FORMAT;
        }
        TcbInfo parsedTcbInfo;
        try {
            parsedTcbInfo = TcbInfo::parse(tcbInfo);
        } catch (const FormatException&) {
            return STATUS_TCB_INFO_UNSUPPORTED_FORMAT;
        } catch (const InvalidExtensionException&) {
            return STATUS_TCB_INFO_INVALID;
        }
        CertificateChain chain;
        if (const Status status = chain.parse(tcbInfoIssuerChain); status != STATUS_OK) {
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
            return TcbInfoVerifier().verify(parsedTcbInfo, chain, crlStore, trustedRoot, checkTime);
        });
    });
}
