/*
 * Judges a certificate's role from its extensions alone, decoding them again on each call, and
 * checks path lengths over a whole chain. No signature or date is examined here, so a true result
 * does not show who issued the certificate.
 */
#include "attestationlibrary/verifiers/CertificateRoleFlags.h"

#include "attestationparsers/x509/BasicConstraints.h"
#include "attestationparsers/x509/CriticalExtensions.h"
#include "attestationparsers/x509/KeyUsage.h"

namespace movra::zuv::kivo {

namespace x509 = tolm::parser::x509;

namespace {

// Compares names only; equal names do not prove that the certificate's own key signed it.
bool isSelfIssued(const x509::Certificate& certificate)
{
    return certificate.getSubject() == certificate.getIssuer();
}

} // namespace

bool isIssuingCa(const x509::Certificate& certificate)
{
    const auto constraints = x509::findBasicConstraints(certificate.getExtensions());
    const auto keyUsage = x509::findKeyUsage(certificate.getExtensions());
    constexpr uint16_t issuingBits = x509::key_usage::KEY_CERT_SIGN | x509::key_usage::CRL_SIGN;
    // Comparing with the full mask demands both bits; a plain non-zero test would accept either
    // one.
    return constraints && constraints->isCa && keyUsage && (*keyUsage & issuingBits) == issuingBits &&
           !x509::hasCriticalPlatformExtension(certificate.getExtensions());
}

bool isEndEntity(const x509::Certificate& certificate)
{
    const auto constraints = x509::findBasicConstraints(certificate.getExtensions());
    const auto keyUsage = x509::findKeyUsage(certificate.getExtensions());
    // This tests presence, so even a pathLength of 0 disqualifies the certificate.
    return constraints && !constraints->isCa && !constraints->pathLength && keyUsage &&
           (*keyUsage & x509::key_usage::KEY_CERT_SIGN) == 0;
}

bool isSigningEndEntity(const x509::Certificate& certificate)
{
    return isEndEntity(certificate) && !x509::hasCriticalPlatformExtension(certificate.getExtensions());
}

std::optional<size_t> exceededPathLength(std::span<const x509::Certificate* const> path)
{
    for (size_t position = 0; position < path.size(); ++position) {
        const auto constraints = x509::findBasicConstraints(path[position]->getExtensions());
        if (!constraints || !constraints->pathLength) {
            continue;
        }
        uint64_t following = 0;
        // For root, CA, leaf, the root counts 1 and the CA 0, so pathLength 0 on the root returns
        // position 0, but on the CA it holds.
        for (size_t below = position + 1; below + 1 < path.size(); ++below) {
            following += isSelfIssued(*path[below]) ? 0 : 1;
        }
        if (following > *constraints->pathLength) {
            return position;
        }
    }
    return std::nullopt;
}

} // namespace movra::zuv::kivo
