#pragma once

#include "attestationlibrary/src/pckparser/crlstore/CrlStore.h"
#include "attestationparsers/x509/Certificate.h"
#include "zuv/Status.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace movra::zuv::tolm::parser {
class VerifyCallCache;
} // namespace movra::zuv::tolm::parser

namespace movra::zuv::kivo {

using tolm::parser::x509::Certificate;

// True when the signature (DER, as a certificate stores it) verifies over the data with the key
// given as certificate key bytes (0x04 || X || Y). With a verify call's cache, a check that passed
// before in the call for the same key, signature and signed bytes is answered from it, and one that
// passes is kept; a failed check is made again every time.
bool verifyWithCertificateKey(const tolm::parser::x509::Signature& signature, std::span<const uint8_t> data,
                              std::span<const uint8_t> certificateKeyBytes,
                              tolm::parser::VerifyCallCache* cache = nullptr);

// The same for a signature given as its DER bytes (a QE report signature made DER).
bool verifyDerSignatureWithCertificateKey(std::span<const uint8_t> derSignature, std::span<const uint8_t> data,
                                          std::span<const uint8_t> certificateKeyBytes,
                                          tolm::parser::VerifyCallCache* cache = nullptr);

// True when the CRL's signature verifies with the key given as certificate key bytes; the cache,
// when given, serves it as above (for the same key and the same whole CRL).
bool verifyCrlWithCertificateKey(const pckparser::CrlStore& crl, std::span<const uint8_t> certificateKeyBytes,
                                 tolm::parser::VerifyCallCache* cache = nullptr);

// When the certificate's signature verifies with its own key: the key under which a verify call's
// cache keeps that passed check; otherwise nothing. For a certificate that is a constant of the
// image (the built-in root), so that the check is made once and not in every call.
std::optional<std::array<uint8_t, 32>> passedSelfSignatureCheck(const Certificate& certificate);

// Tells the cache that the check kept under the key (from passedSelfSignatureCheck) passed.
void rememberPassedCheck(tolm::parser::VerifyCallCache& cache, const std::array<uint8_t, 32>& check);

// The signature checks of the verifiers, behind virtual operations so that another implementation
// can be substituted. No operation throws on bad input.
class CommonVerifier {
public:
    // A verify call's cache, when given, serves the signature checks and keys; null makes every
    // check anew.
    explicit CommonVerifier(tolm::parser::VerifyCallCache* cache = nullptr) : cache_(cache) {}
    CommonVerifier(const CommonVerifier&) = default;
    CommonVerifier& operator=(const CommonVerifier&) = default;
    virtual ~CommonVerifier() = default;

    // STATUS_OK when the root is self-issued (equal names) and its signature verifies with its own
    // key, else STATUS_ROOT_CA_INVALID_ISSUER.
    virtual Status verifyRootCaCertificate(const Certificate& root) const;
    // STATUS_OK when the intermediate's issuer is the root's subject and the root's key verifies its
    // signature, else STATUS_INTERMEDIATE_CA_INVALID_ISSUER.
    virtual Status verifyIntermediateCertificate(const Certificate& intermediate, const Certificate& root) const;
    // True when every required NID occurs in the extension list (and the list is not shorter than
    // the required list).
    virtual bool hasRequiredExtensions(const std::vector<pckparser::CrlExtension>& extensions,
                                       const std::vector<int>& requiredNids) const;
    // True when the issuer's key verifies the CRL's signature.
    virtual bool verifyCrlSignature(const pckparser::CrlStore& crl, const Certificate& issuer) const;
    // True when the issuer's key verifies the certificate's signature; names are not compared.
    virtual bool verifyCertificateSignature(const Certificate& certificate, const Certificate& issuer) const;
    // True when the 64-byte r || s signature verifies over the message with the certificate key bytes.
    virtual bool verifySha256EcdsaSignature(std::span<const uint8_t> rawSignature, std::span<const uint8_t> message,
                                            std::span<const uint8_t> certificateKeyBytes) const;

private:
    tolm::parser::VerifyCallCache* cache_;
};

} // namespace movra::zuv::kivo
