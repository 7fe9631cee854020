#pragma once

#include "attestationlibrary/src/pckparser/crlstore/CrlStore.h"
#include "attestationparsers/SignedPartOf.h"
#include "attestationparsers/VerifyCallCache.h"
#include "attestationparsers/x509/Certificate.h"
#include "zuv/Status.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace movra::zuv::kivo {

using tolm::parser::x509::Certificate;

// True when the signature (DER, as a certificate stores it) verifies over the data with the key
// given as certificate key bytes (0x04 || X || Y). With a verify call's cache, a check that passed
// before in the call for the same key, signature and signed bytes is answered from it, and one that
// passes is kept; a failed check is made again every time. The source, when given, names the data
// as a part of a text by the text's SHA-256 digest, taken when it was decoded; the check is then
// found by it without hashing the data.
bool verifyWithCertificateKey(const tolm::parser::x509::Signature& signature, std::span<const uint8_t> data,
                              std::span<const uint8_t> certificateKeyBytes,
                              tolm::parser::VerifyCallCache* cache = nullptr,
                              const std::optional<tolm::parser::SignedPartOf>& source = std::nullopt);

// The same for a signature given as its DER bytes (a QE report signature made DER).
bool verifyDerSignatureWithCertificateKey(std::span<const uint8_t> derSignature, std::span<const uint8_t> data,
                                          std::span<const uint8_t> certificateKeyBytes,
                                          tolm::parser::VerifyCallCache* cache = nullptr);

// True when the CRL's signature verifies with the key given as certificate key bytes; the cache,
// when given, serves it as above (for the same key and the same whole CRL).
bool verifyCrlWithCertificateKey(const pckparser::CrlStore& crl, std::span<const uint8_t> certificateKeyBytes,
                                 tolm::parser::VerifyCallCache* cache = nullptr);

// A signature check that passed, as a verify call's cache keeps it.
struct PassedCheck {};
// A passed check with the bytes that name it, as every call can be told of it.
using RememberedCheck = std::shared_ptr<const tolm::parser::VerifyCallCache::KeptByText<PassedCheck>>;

// When the certificate's signature verifies with its own key: the check, named as a verify call's
// cache finds it; otherwise null. For a certificate that is a constant of the image (the built-in
// root), so that the check is made once and not in every call.
RememberedCheck passedSelfSignatureCheck(const Certificate& certificate);

// Tells the call's cache, for this call only, that the check (from passedSelfSignatureCheck)
// passed.
void rememberPassedCheck(tolm::parser::VerifyCallCache& cache, const RememberedCheck& check);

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
    // True when the 64-byte r || s signature verifies over the message with the certificate key bytes;
    // the source, when given, names the message as a part of a text (as for verifyWithCertificateKey).
    virtual bool verifySha256EcdsaSignature(std::span<const uint8_t> rawSignature, std::span<const uint8_t> message,
                                            std::span<const uint8_t> certificateKeyBytes,
                                            const std::optional<tolm::parser::SignedPartOf>& source = {}) const;

private:
    tolm::parser::VerifyCallCache* cache_;
};

} // namespace movra::zuv::kivo
