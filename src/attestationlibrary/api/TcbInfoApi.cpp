// zuvAttestationVerifyTCBInfo: a TCB information document, its signing chain and freshness.
#include "attestationlibrary/api/CollateralChecks.h"
#include "attestationlibrary/api/EntryPointGuard.h"
#include "attestationlibrary/api/RememberedCheckTime.h"
#include "attestationlibrary/api/SignedDocumentSteps.h"
#include "attestationparsers/ParserExceptions.h"
#include "attestationparsers/json/TcbInfo.h"
#include "zuv/QuoteVerification.h"

using namespace movra::zuv::kivo;
using movra::zuv::tolm::parser::FormatException;
using movra::zuv::tolm::parser::InvalidExtensionException;
using movra::zuv::tolm::parser::json::TcbInfo;

// The first failing step decides the status: null arguments, the document's parse, its issuer
// chain, the CRL, then checkTcbInfo. A document that throws FormatException gives
// STATUS_TCB_INFO_UNSUPPORTED_FORMAT even if its chain is malformed too.
extern "C" ZUV_API uint32_t zuvAttestationVerifyTCBInfo(const char* tcbInfo, const char* tcbInfoIssuerChain,
                                                        const char* rootCaCrl, const char* trustedRootCaPem,
                                                        const int64_t* expirationDate)
{
    return guardEntryPoint(STATUS_UNSUPPORTED_CERT_FORMAT, [&]() -> Status {
        // Runs before the null checks, so a call refused for a null argument still remembers its
        // non-zero date.
        const int64_t checkTime = resolveCheckTime(expirationDate);
        // A null expirationDate is not refused, since it selects the remembered date.
        if (tcbInfo == nullptr || tcbInfoIssuerChain == nullptr || rootCaCrl == nullptr ||
            trustedRootCaPem == nullptr) {
            return STATUS_UNSUPPORTED_CERT_FORMAT;
        }
        TcbInfo parsedTcbInfo;
        // Only the parse is inside the try, so the same exceptions from later steps don't become
        // TCB information statuses.
        try {
            parsedTcbInfo = TcbInfo::parse(tcbInfo);
        } catch (const FormatException&) {
            return STATUS_TCB_INFO_UNSUPPORTED_FORMAT;
        } catch (const InvalidExtensionException&) {
            return STATUS_TCB_INFO_INVALID;
        }
        // Capturing by reference works because the check runs before verifyWithSigningChain
        // returns.
        return verifyWithSigningChain(
            tcbInfoIssuerChain, rootCaCrl, trustedRootCaPem,
            [&](const CertificateChain& chain, const pckparser::CrlStore& crl, const std::string& trustedRoot) {
                return checkTcbInfo(parsedTcbInfo, chain, crl, trustedRoot, checkTime, nullptr);
            });
    });
}
