#include "attestationlibrary/api/CollateralChecks.h"

#include "attestationlibrary/api/TrustedRootStep.h"
#include "attestationlibrary/verifiers/CertificateRoleFlags.h"
#include "attestationlibrary/verifiers/EnclaveIdentityVerifier.h"
#include "attestationlibrary/verifiers/EnclaveReportVerifier.h"
#include "attestationlibrary/verifiers/PckCertVerifier.h"
#include "attestationlibrary/verifiers/QuoteVerifier.h"
#include "attestationlibrary/verifiers/TcbInfoVerifier.h"
#include "attestationparsers/ParserExceptions.h"

namespace movra::zuv::kivo {

namespace {

using tolm::parser::VerifyCallCache;

// The steps a signed collateral document shares once it and its root CA CRL have decoded: the issuer
// chain must hold exactly two certificates, then the trusted root is decoded and the verifier runs.
// A trusted root that does not decode gives STATUS_UNSUPPORTED_CERT_FORMAT, one that lacks an
// extension STATUS_ROOT_CA_INVALID_EXTENSIONS.
template <typename Verify>
Status checkWithSigningChain(const CertificateChain& issuerChain, const std::string& trustedRootCaPem,
                             VerifyCallCache* cache, Verify&& verify)
{
    if (issuerChain.size() != SIGNING_CHAIN_LENGTH) {
        return STATUS_UNSUPPORTED_CERT_FORMAT;
    }
    return runWithTrustedRoot(STATUS_UNSUPPORTED_CERT_FORMAT, STATUS_ROOT_CA_INVALID_EXTENSIONS, [&] {
        const std::shared_ptr<const Certificate> trustedRoot = Certificate::shared(trustedRootCaPem, cache);
        return verify(*trustedRoot);
    });
}

} // namespace

Status checkPckCertificateChain(const CertificateChain& chain, const pckparser::CrlStore& rootCaCrl,
                                const pckparser::CrlStore& pckCrl, const std::string& trustedRootCaPem,
                                int64_t checkTime, VerifyCallCache* cache)
{
    if (chain.size() != PCK_CHAIN_LENGTH) {
        return STATUS_UNSUPPORTED_CERT_FORMAT;
    }
    return runWithTrustedRoot(
        STATUS_TRUSTED_ROOT_CA_UNSUPPORTED_FORMAT, STATUS_TRUSTED_ROOT_CA_UNSUPPORTED_FORMAT, [&] {
            const std::shared_ptr<const Certificate> trustedRoot = Certificate::shared(trustedRootCaPem, cache);
            return PckCertVerifier(cache).verify(chain, rootCaCrl, pckCrl, *trustedRoot, checkTime);
        });
}

Status checkTcbInfo(const tolm::parser::json::TcbInfo& tcbInfo, const CertificateChain& issuerChain,
                    const pckparser::CrlStore& rootCaCrl, const std::string& trustedRootCaPem, int64_t checkTime,
                    VerifyCallCache* cache)
{
    return checkWithSigningChain(issuerChain, trustedRootCaPem, cache, [&](const Certificate& trustedRoot) {
        return TcbInfoVerifier(cache).verify(tcbInfo, issuerChain, rootCaCrl, trustedRoot, checkTime);
    });
}

Status checkEnclaveIdentity(const EnclaveIdentity& identity, const CertificateChain& issuerChain,
                            const pckparser::CrlStore& rootCaCrl, const std::string& trustedRootCaPem,
                            int64_t checkTime, VerifyCallCache* cache)
{
    return checkWithSigningChain(issuerChain, trustedRootCaPem, cache, [&](const Certificate& trustedRoot) {
        return EnclaveIdentityVerifier(cache).verify(identity, issuerChain, rootCaCrl, trustedRoot, checkTime);
    });
}

Status checkQuote(const Quote& quote, const PckCertificate& pckCertificate, const pckparser::CrlStore& pckCrl,
                  const tolm::parser::json::TcbInfo& tcbInfo, const EnclaveIdentity* qeIdentity, VerifyCallCache* cache)
{
    // The PCK certificate's flags belong to reading it, as its extensions do: a CA is no PCK
    // certificate, even where no chain verification ran first.
    if (!isEndEntity(pckCertificate)) {
        return STATUS_UNSUPPORTED_PCK_CERT_FORMAT;
    }
    try {
        return QuoteVerifier(cache).verify(quote, pckCertificate, pckCrl, tcbInfo, qeIdentity, EnclaveReportVerifier());
    } catch (const tolm::parser::FormatException&) {
        return STATUS_UNSUPPORTED_PCK_CERT_FORMAT;
    } catch (const tolm::parser::InvalidExtensionException&) {
        return STATUS_UNSUPPORTED_PCK_CERT_FORMAT;
    }
}

} // namespace movra::zuv::kivo
