#pragma once

#include "attestationparsers/x509/Certificate.h"
#include "attestationparsers/x509/PckCertificate.h"
#include "zuv/Status.h"

#include <cstddef>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace movra::zuv::kivo {

using tolm::parser::x509::Certificate;
using tolm::parser::x509::DistinguishedName;
using tolm::parser::x509::PckCertificate;

// The most certificates a chain of each role holds; a text with more PEM blocks is refused before
// any block is decoded, so that the cost of refusing it does not grow with what it carries.
// A PCK certificate chain: the PCK certificate, the CA that issued it and the root CA.
inline constexpr size_t PCK_CHAIN_MAX_CERTIFICATES = 3;
// An issuer chain (of a CRL, the TCB information or an enclave identity): the signing or CA
// certificate and the root CA, or the root CA alone as the issuer of its own CRL.
inline constexpr size_t ISSUER_CHAIN_MAX_CERTIFICATES = 2;
// No bound, for readers of arbitrary texts.
inline constexpr size_t ANY_NUMBER_OF_CERTIFICATES = std::numeric_limits<size_t>::max();

// Cuts a text into its PEM certificate blocks, "-----BEGIN CERTIFICATE-----" ... "-----END
// CERTIFICATE-----". Text before the first block, after the last and between blocks without a '-'
// is ignored; a piece without a begin marker is dropped.
std::vector<std::string> splitPemChain(const std::string& pemChain);

// The blocks splitPemChain cuts, as views into the text, but no more than maximumBlocks + 1: the
// search stops there, so a caller learns that the text holds too many without reading all of it.
std::vector<std::string_view> findPemBlocks(std::string_view pemChain, size_t maximumBlocks);

// A chain of PEM certificates parsed in text order, with the roles the verifiers look for. The
// chain checks no signature and no trust. Parsed once; query it only after parse() returned
// STATUS_OK (a failed parse leaves it partly filled).
class CertificateChain {
public:
    // A chain that takes any number of certificates.
    CertificateChain() = default;
    // A chain of a role that holds at most maximumCertificates (PCK_CHAIN_MAX_CERTIFICATES, say).
    explicit CertificateChain(size_t maximumCertificates);
    CertificateChain(const CertificateChain&) = delete;
    CertificateChain& operator=(const CertificateChain&) = delete;
    virtual ~CertificateChain() = default;

    // Parses every block. A text with more blocks than the chain's bound gives
    // STATUS_UNSUPPORTED_CERT_FORMAT before any block is decoded. A block that does not decode
    // gives STATUS_UNSUPPORTED_CERT_FORMAT; one that lacks a required extension gives a status by
    // its position: 4 for the first, 24 for the second of exactly two, 9 for the second otherwise,
    // 14 from the third on. A PCK certificate whose platform extension is invalid gives 14, one
    // that does not decode 1. No certificate: 1.
    Status parse(const std::string& pemChain) { return parse(pemChain, nullptr); }
    // The same with a verify call's cache, which decodes each certificate text once per call.
    virtual Status parse(const std::string& pemChain, tolm::parser::VerifyCallCache* cache);
    // The same for text that is not a string, which is not copied.
    Status parseText(std::string_view pemChain, tolm::parser::VerifyCallCache* cache);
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
    // Finds the topmost certificate and the PCK certificate once the list is complete.
    Status classify(tolm::parser::VerifyCallCache* cache);

    size_t maximumCertificates_ = ANY_NUMBER_OF_CERTIFICATES;
    std::vector<std::shared_ptr<const Certificate>> certificates_;
    std::shared_ptr<const Certificate> root_;
    std::shared_ptr<const Certificate> topmost_;
    std::shared_ptr<const PckCertificate> pckCertificate_;
};

} // namespace movra::zuv::kivo
