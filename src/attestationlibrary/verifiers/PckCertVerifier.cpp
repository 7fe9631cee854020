/*
 * Judges a chain of root, intermediate and PCK certificate in one pass that stops at the first
 * failure. Names, roles and path lengths come first, then the signatures from the root downwards,
 * then the tie between the chain's root and the trusted root. Only after that are the CRLs
 * verified and asked about revocation. Dates come last, so an expiry status means that every other
 * kind of check has passed.
 */
#include "attestationlibrary/verifiers/PckCertVerifier.h"

#include "attestationlibrary/verifiers/CertificateRoleFlags.h"
#include "attestationparsers/x509/CertificateConstants.h"

namespace movra::zuv::kivo {

namespace x509 = tolm::parser::x509;

PckCertVerifier::PckCertVerifier(tolm::parser::VerifyCallCache* cache) : commonVerifier_(cache), crlVerifier_(cache) {}

Status PckCertVerifier::verify(const CertificateChain& chain, const pckparser::CrlStore& rootCaCrl,
                               const pckparser::CrlStore& intermediateCaCrl, const Certificate& trustedRoot,
                               int64_t checkTime) const
{
    const auto root = chain.getRootCertificate();
    if (!root || !x509::commonNameContains(root->getSubject(), x509::ROOT_CA_CN_PHRASE)) {
        return STATUS_ROOT_CA_MISSING;
    }
    const auto intermediate = chain.getIntermediateCertificate();
    if (!intermediate || !x509::commonNameContains(intermediate->getSubject(), x509::CA_CN_PHRASE)) {
        return STATUS_INTERMEDIATE_CA_MISSING;
    }
    const auto pck = chain.getPckCertificate();
    if (!pck || !x509::commonNameContains(pck->getSubject(), x509::PCK_CERT_CN_PHRASE)) {
        return STATUS_PCK_CERT_MISSING;
    }
    if (!isIssuingCa(*root)) {
        return STATUS_ROOT_CA_INVALID_EXTENSIONS;
    }
    if (!isIssuingCa(*intermediate)) {
        return STATUS_INTERMEDIATE_CA_INVALID_EXTENSIONS;
    }
    if (!isEndEntity(*pck)) {
        return STATUS_PCK_CERT_INVALID_EXTENSIONS;
    }
    // The root's constraint counts the intermediate below it; the intermediate's counts nothing,
    // since the PCK certificate is the last of the path.
    const Certificate* const path[] = {root.get(), intermediate.get(), pck.get()};
    // The result is an index into path, root first: 0 blames the root, any other index the
    // intermediate.
    if (const std::optional<size_t> exceeded = exceededPathLength(path)) {
        return *exceeded == 0 ? STATUS_ROOT_CA_INVALID_EXTENSIONS : STATUS_INTERMEDIATE_CA_INVALID_EXTENSIONS;
    }
    if (const Status status = commonVerifier_.verifyRootCaCertificate(*root); status != STATUS_OK) {
        return status;
    }
    if (const Status status = commonVerifier_.verifyIntermediateCertificate(*intermediate, *root);
        status != STATUS_OK) {
        return status;
    }
    // verifyCertificateSignature does not compare names, so the issuer is matched here; a mismatch
    // skips the signature check.
    if (pck->getIssuer() != intermediate->getSubject() ||
        !commonVerifier_.verifyCertificateSignature(*pck, *intermediate)) {
        return STATUS_PCK_CERT_INVALID_ISSUER;
    }
    if (trustedRoot.getSubject() != trustedRoot.getIssuer()) {
        return STATUS_TRUSTED_ROOT_CA_INVALID;
    }
    // The root has already verified with its own key; it counts as the trusted one when the two
    // signatures are equal byte for byte.
    if (trustedRoot.getSignature().getRawDer() != root->getSignature().getRawDer()) {
        return STATUS_PCK_CERT_CHAIN_UNTRUSTED;
    }
    // Each CRL must verify against its issuer before isRevoked is asked, since an unverified
    // list's answer would mean nothing.
    if (const Status status = crlVerifier_.verify(rootCaCrl, *root); status != STATUS_OK) {
        return status;
    }
    if (const Status status = crlVerifier_.verify(intermediateCaCrl, *intermediate); status != STATUS_OK) {
        return status;
    }
    if (rootCaCrl.isRevoked(*intermediate)) {
        return STATUS_INTERMEDIATE_CA_REVOKED;
    }
    if (intermediateCaCrl.isRevoked(*pck)) {
        return STATUS_PCK_CERT_REVOKED;
    }
    // A certificate still passes at exactly its notAfter time: with notAfter 1000, a check time of
    // 1000 passes and 1001 fails. The cast gives the braced list a single element type.
    for (const Certificate* certificate :
         {root.get(), intermediate.get(), static_cast<const Certificate*>(pck.get())}) {
        if (checkTime > certificate->getValidity().getNotAfterTime()) {
            return STATUS_PCK_CERT_CHAIN_EXPIRED;
        }
    }
    if (rootCaCrl.isExpired(checkTime) || intermediateCaCrl.isExpired(checkTime)) {
        return STATUS_CRL_EXPIRED;
    }
    return STATUS_OK;
}

} // namespace movra::zuv::kivo
