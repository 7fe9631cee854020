#include "attestationlibrary/verifiers/CertificateRoleFlags.h"

#include "attestationparsers/x509/BasicConstraints.h"
#include "attestationparsers/x509/CriticalExtensions.h"
#include "attestationparsers/x509/KeyUsage.h"

namespace movra::zuv::kivo {

namespace x509 = tolm::parser::x509;

bool isIssuingCa(const x509::Certificate& certificate)
{
    const auto constraints = x509::findBasicConstraints(certificate.getExtensions());
    const auto keyUsage = x509::findKeyUsage(certificate.getExtensions());
    constexpr uint16_t issuingBits = x509::key_usage::KEY_CERT_SIGN | x509::key_usage::CRL_SIGN;
    return constraints && constraints->isCa && keyUsage && (*keyUsage & issuingBits) == issuingBits &&
           !x509::hasCriticalPlatformExtension(certificate.getExtensions());
}

bool isEndEntity(const x509::Certificate& certificate)
{
    const auto constraints = x509::findBasicConstraints(certificate.getExtensions());
    const auto keyUsage = x509::findKeyUsage(certificate.getExtensions());
    return constraints && !constraints->isCa && keyUsage && (*keyUsage & x509::key_usage::KEY_CERT_SIGN) == 0;
}

bool isSigningEndEntity(const x509::Certificate& certificate)
{
    return isEndEntity(certificate) && !x509::hasCriticalPlatformExtension(certificate.getExtensions());
}

} // namespace movra::zuv::kivo
