#pragma once

#include "attestationparsers/x509/Certificate.h"
#include "attestationparsers/x509/PckCertificate.h"
#include "zuv/Status.h"

#include <memory>
#include <string>
#include <vector>

namespace movra::zuv::kivo {

using tolm::parser::x509::Certificate;
using tolm::parser::x509::DistinguishedName;
using tolm::parser::x509::PckCertificate;

// Cuts a text into its PEM certificate blocks, "-----BEGIN CERTIFICATE-----" ... "-----END
// CERTIFICATE-----". Text before the first block, after the last and between blocks without a '-'
// is ignored; a piece without a begin marker is dropped.
std::vector<std::string> splitPemChain(const std::string& pemChain);

// A chain of PEM certificates parsed in text order, with the roles the verifiers look for. The
// chain checks no signature and no trust. Parsed once; query it only after parse() returned
// STATUS_OK (a failed parse leaves it partly filled).
class CertificateChain {
public:
    CertificateChain() = default;
    CertificateChain(const CertificateChain&) = delete;
    CertificateChain& operator=(const CertificateChain&) = delete;
    virtual ~CertificateChain() = default;

    // Parses every block. A block that does not decode gives STATUS_UNSUPPORTED_CERT_FORMAT; one
    // that lacks a required extension gives a status by its position: 4 for the first, 24 for the
    // second of exactly two, 9 for the second otherwise, 14 from the third on. A PCK certificate
    // whose platform extension is invalid gives 14, one that does not decode 1. No certificate: 1.
    virtual Status parse(const std::string& pemChain);
    // The number of certificates.
    virtual size_t size() const;
    // The first certificate whose subject equals the name, or null.
    virtual std::shared_ptr<const Certificate> findBySubject(const DistinguishedName& subject) const;
    // The first certificate that is not self-issued and whose common name contains "CA", or null.
    virtual std::shared_ptr<const Certificate> getIntermediateCertificate() const;
    // The last self-issued certificate, or null.
    virtual std::shared_ptr<const Certificate> getRootCertificate() const;
    // The last certificate that issued no other certificate of the chain, or null.
    virtual std::shared_ptr<const Certificate> getTopmostCertificate() const;
    // The last certificate whose common name contains "ZUV PCK Certificate", read as a PCK
    // certificate, or null.
    virtual std::shared_ptr<const PckCertificate> getPckCertificate() const;
    // The certificates in text order.
    virtual std::vector<std::shared_ptr<const Certificate>> getCertificates() const;

private:
    std::vector<std::shared_ptr<const Certificate>> certificates_;
    std::shared_ptr<const Certificate> root_;
    std::shared_ptr<const Certificate> topmost_;
    std::shared_ptr<const PckCertificate> pckCertificate_;
};

} // namespace movra::zuv::kivo
