// Entry points that verify one collateral item against its issuer chain and the trusted root:
// zuvAttestationVerifyPCKRevocationList, zuvAttestationVerifyPCKCertificate,
// zuvAttestationVerifyTCBInfo and zuvAttestationVerifyEnclaveIdentity.
#include "attestationlibrary/CheckTime.h"
#include "attestationlibrary/ParserException.h"
#include "attestationlibrary/api/EntryPointGuard.h"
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

namespace {

using namespace movra::zuv::kivo;
using movra::zuv::tolm::parser::FormatException;
using movra::zuv::tolm::parser::InvalidExtensionException;
using movra::zuv::tolm::parser::json::TcbInfo;

// Certificates in the issuer chain of a signed document: the root and the certificate that signs.
constexpr size_t SIGNING_CHAIN_LENGTH = 2;
// Certificates in a PCK chain: root, intermediate CA and PCK certificate.
constexpr size_t PCK_CHAIN_LENGTH = 3;

// The trusted root is parsed and the verifier run in one step: a certificate that does not
// decode there gives onFormat, one that lacks an extension gives onMissingExtension.
template <typename Step>
Status runWithTrustedRoot(Status onFormat, Status onMissingExtension, Step&& step)
{
    // The try block covers all of step, so the verifier's own parser exceptions are mapped as
    // well. Other exception types pass through to guardEntryPoint.
    try {
        return step();
    } catch (const FormatException&) {
        return onFormat;
    } catch (const InvalidExtensionException&) {
        return onMissingExtension;
    }
}

} // namespace

// Decodes in the order CRL, issuer chain, trusted root, and the first failure decides the status.
// A malformed CRL with a malformed chain therefore gives STATUS_CRL_UNSUPPORTED_FORMAT.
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
        CertificateChain chain;
        // The chain's detailed status is replaced by a single one, so the caller learns that the
        // issuer chain failed but not which certificate did. There is no fixed length to meet
        // here, unlike in the other entry points.
        if (chain.parse(crlIssuerChain) != STATUS_OK) {
            return STATUS_CRL_ISSUER_CHAIN_UNSUPPORTED_FORMAT;
        }
        // Parsing the root is left until both other inputs have decoded, so its status means that
        // they were readable.
        return runWithTrustedRoot(STATUS_TRUSTED_ROOT_CA_UNSUPPORTED_FORMAT, STATUS_TRUSTED_ROOT_CA_UNSUPPORTED_FORMAT,
                                  [&] {
                                      const Certificate trustedRoot = Certificate::parse(trustedRootCaPem);
                                      return PckCrlVerifier().verifyWithIssuerChain(crlStore, chain, trustedRoot);
                                  });
    });
}

// The two CRLs come by position: crls[0] is the root CA CRL and crls[1] the one for the
// intermediate CA. Swapping them hands each to the verifier in the other's role.
extern "C" ZUV_API uint32_t zuvAttestationVerifyPCKCertificate(const char* pemCertChain, const char* const crls[2],
                                                               const char* trustedRootCaPem,
                                                               const int64_t* expirationDate)
{
    return guardEntryPoint(STATUS_UNSUPPORTED_CERT_FORMAT, [&]() -> Status {
        // Resolved once, before anything is decoded, so that the verification works with one
        // moment. A null expirationDate is not refused by the test below; it is left to
        // resolveCheckTime.
        const int64_t checkTime = resolveCheckTime(expirationDate);
        // The array pointer is tested before its elements, and the short circuit keeps crls[0] and
        // crls[1] from being read through a null array.
        if (pemCertChain == nullptr || trustedRootCaPem == nullptr || crls == nullptr || crls[0] == nullptr ||
            crls[1] == nullptr) {
            return STATUS_UNSUPPORTED_CERT_FORMAT;
        }
        CertificateChain chain;
        // The status of the chain is passed on unchanged because it names the failing certificate,
        // for example STATUS_INTERMEDIATE_CA_INVALID_EXTENSIONS for the second of three.
        if (const Status status = chain.parse(pemCertChain); status != STATUS_OK) {
            return status;
        }
        // A chain that decodes can still have the wrong length. Two good certificates end here,
        // before either CRL is parsed, so a bad CRL beside them goes unreported.
        if (chain.size() != PCK_CHAIN_LENGTH) {
            return STATUS_UNSUPPORTED_CERT_FORMAT;
        }
        pckparser::CrlStore rootCaCrl;
        pckparser::CrlStore intermediateCaCrl;
        // The second CRL is parsed only if the first one was readable; both failures give the same
        // status.
        if (!rootCaCrl.parse(crls[0]) || !intermediateCaCrl.parse(crls[1])) {
            return STATUS_CRL_UNSUPPORTED_FORMAT;
        }
        return runWithTrustedRoot(
            STATUS_TRUSTED_ROOT_CA_UNSUPPORTED_FORMAT, STATUS_TRUSTED_ROOT_CA_UNSUPPORTED_FORMAT, [&] {
                const Certificate trustedRoot = Certificate::parse(trustedRootCaPem);
                return PckCertVerifier().verify(chain, rootCaCrl, intermediateCaCrl, trustedRoot, checkTime);
            });
    });
}

// The checks run in the order null arguments, document, chain, chain length, CRL, trusted root,
// verification. Callers see this order through the status they get when several inputs are bad, so
// moving a step changes results.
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
        // Declared outside the try block because the verifier lambda at the end still reads it.
        TcbInfo parsedTcbInfo;
        // The two exceptions stay apart here: text that does not have the right format gives
        // STATUS_TCB_INFO_UNSUPPORTED_FORMAT, and the other fault gives STATUS_TCB_INFO_INVALID.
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
        // A TCB signing chain has two certificates, so a full PCK chain of three passed by mistake
        // is refused here even though it decodes.
        if (chain.size() != SIGNING_CHAIN_LENGTH) {
            return STATUS_UNSUPPORTED_CERT_FORMAT;
        }
        pckparser::CrlStore crlStore;
        if (!crlStore.parse(rootCaCrl)) {
            return STATUS_CRL_UNSUPPORTED_FORMAT;
        }
        // The root's failures use other statuses than in the two PCK entry points: one that does
        // not decode gives the general STATUS_UNSUPPORTED_CERT_FORMAT, and one without an
        // extension STATUS_ROOT_CA_INVALID_EXTENSIONS.
        return runWithTrustedRoot(STATUS_UNSUPPORTED_CERT_FORMAT, STATUS_ROOT_CA_INVALID_EXTENSIONS, [&] {
            const Certificate trustedRoot = Certificate::parse(trustedRootCaPem);
            return TcbInfoVerifier().verify(parsedTcbInfo, chain, crlStore, trustedRoot, checkTime);
        });
    });
}

// Follows the same order as the TCB information entry point; what differs is the parser of the
// document and how its failures become statuses.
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
        // Owns the parsed identity until the lambda returns. Past the try block it has been
        // assigned from a completed parse, which the dereference at the end relies on.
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
        // All captures are by reference, which holds because step runs before runWithTrustedRoot
        // returns.
        return runWithTrustedRoot(STATUS_UNSUPPORTED_CERT_FORMAT, STATUS_ROOT_CA_INVALID_EXTENSIONS, [&] {
            const Certificate trustedRoot = Certificate::parse(trustedRootCaPem);
            return EnclaveIdentityVerifier().verify(*identity, chain, crlStore, trustedRoot, checkTime);
        });
    });
}
