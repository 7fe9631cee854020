// The whole standard test PKI in one call: root CA, PCK Platform CA, PCK Processor CA (both issued
// by the root), TCB signing certificate (issued by the root) and a PCK certificate issued by the
// chosen CA, each with its key pair kept for signing further things.
#pragma once

#include "testpki/CertificateBuilder.h"

#include <string>

namespace movra::zuv::testpki {

// Which CA issues the PCK certificate.
enum class PckIssuer {
    PlatformCa,
    ProcessorCa,
};

// How each certificate of the standard PKI is built; change any builder before the call.
struct StandardPkiOptions {
    CertificateBuilder rootCa = CertificateBuilder::rootCa();
    CertificateBuilder platformCa = CertificateBuilder::platformCa();
    CertificateBuilder processorCa = CertificateBuilder::processorCa();
    CertificateBuilder tcbSigning = CertificateBuilder::tcbSigning();
    CertificateBuilder pck = CertificateBuilder::pckCertificate();
    PckIssuer pckIssuer = PckIssuer::PlatformCa;
};

struct StandardPki {
    IssuedCertificate rootCa;
    IssuedCertificate platformCa;
    IssuedCertificate processorCa;
    IssuedCertificate tcbSigning;
    IssuedCertificate pck;
    PckIssuer pckIssuer;

    // The CA that issued the PCK certificate.
    const IssuedCertificate& pckIssuerCa() const;
    // "PCK + intermediate + root" as concatenated PEM blocks.
    std::string pckChainPem() const;
    // "TCB signing + root" as concatenated PEM blocks.
    std::string tcbSigningChainPem() const;
};

// Builds the standard PKI (fresh keys unless the options' builders carry keys).
StandardPki makeStandardPki(const StandardPkiOptions& options = {});

} // namespace movra::zuv::testpki
