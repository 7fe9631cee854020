/*
 * Decides whether a root and signing certificate pair may vouch for signed collateral, and
 * separately whether that pair, the CRL or the document has expired. The chain check takes no time
 * argument; callers run it first and signedDocumentExpiry after it, which relies on both
 * certificates being present. Checks run in a fixed order and the first failure decides the
 * status.
 */
#include "attestationlibrary/verifiers/TcbSigningChain.h"

#include "attestationlibrary/verifiers/CertificateRoleFlags.h"
#include "attestationparsers/x509/CertificateConstants.h"

namespace movra::zuv::kivo {

namespace x509 = tolm::parser::x509;

TCBSigningChain::TCBSigningChain(tolm::parser::VerifyCallCache* cache) : commonVerifier_(cache), crlVerifier_(cache) {}

Status TCBSigningChain::verify(const CertificateChain& chain, const pckparser::CrlStore& rootCaCrl,
                               const Certificate& trustedRoot) const
{
    const auto root = chain.getRootCertificate();
    if (!root || !x509::commonNameContains(root->getSubject(), x509::ROOT_CA_CN_PHRASE)) {
        return STATUS_ROOT_CA_MISSING;
    }
    if (!isIssuingCa(*root)) {
        return STATUS_ROOT_CA_INVALID_EXTENSIONS;
    }
    if (const Status status = commonVerifier_.verifyRootCaCertificate(*root); status != STATUS_OK) {
        return status;
    }
    const auto signingCertificate = chain.getTopmostCertificate();
    if (!signingCertificate ||
        !x509::commonNameContains(signingCertificate->getSubject(), x509::TCB_SIGNING_CN_PHRASE)) {
        return STATUS_TCB_SIGNING_CERT_MISSING;
    }
    if (!isSigningEndEntity(*signingCertificate)) {
        return STATUS_TCB_SIGNING_CERT_INVALID_EXTENSIONS;
    }
    // The name comparison runs first, so the signature is not checked when the issuer differs;
    // both failures give the same status.
    if (signingCertificate->getIssuer() != root->getSubject() ||
        !commonVerifier_.verifyCertificateSignature(*signingCertificate, *root)) {
        return STATUS_TCB_SIGNING_CERT_INVALID_ISSUER;
    }
    // The CRL is checked against the root before isRevoked is asked, so a revocation answer is
    // taken only from a CRL that passed.
    if (const Status status = crlVerifier_.verify(rootCaCrl, *root); status != STATUS_OK) {
        return status;
    }
    if (rootCaCrl.isRevoked(*signingCertificate)) {
        return STATUS_TCB_SIGNING_CERT_REVOKED;
    }
    if (trustedRoot.getSubject() != trustedRoot.getIssuer()) {
        return STATUS_TRUSTED_ROOT_CA_INVALID;
    }
    // Roots are matched by the DER bytes of their signatures, not by name or key: a root reissued
    // under the same subject and key but with another signature is refused.
    if (trustedRoot.getSignature().getRawDer() != root->getSignature().getRawDer()) {
        return STATUS_TCB_SIGNING_CERT_CHAIN_UNTRUSTED;
    }
    return STATUS_OK;
}

Status signedDocumentExpiry(const CertificateChain& chain, const pckparser::CrlStore& rootCaCrl,
                            int64_t documentNextUpdate, int64_t checkTime, Status documentExpired)
{
    // Only called after TCBSigningChain::verify passed, so both certificates are present.
    const auto root = chain.getRootCertificate();
    const auto signingCertificate = chain.getTopmostCertificate();
    // The comparisons are strict, so the last second still counts as valid: with notAfter 1000, a
    // check time of 1000 passes and 1001 is expired.
    if (checkTime > root->getValidity().getNotAfterTime() ||
        checkTime > signingCertificate->getValidity().getNotAfterTime()) {
        return STATUS_SIGNING_CERT_CHAIN_EXPIRED;
    }
    if (rootCaCrl.isExpired(checkTime)) {
        return STATUS_CRL_EXPIRED;
    }
    if (checkTime > documentNextUpdate) {
        return documentExpired;
    }
    return STATUS_OK;
}

} // namespace movra::zuv::kivo
