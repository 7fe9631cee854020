#include "attestationlibrary/verifiers/CommonVerifier.h"

#include "attestationlibrary/verifiers/SignaturePrimitives.h"
#include "attestationparsers/ParseReuse.h"
#include "opensslhelpers/OpensslTypes.h"

#include <openssl/err.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

namespace movra::zuv::kivo {

namespace {

// One verify call makes some checks more than once: the root certificate's own signature for every
// chain that ends in it, the TCB signing certificate for both signed documents, each CRL's
// signature for the certificate check and again for the chain checks. Inside a ParseReuseScope a
// check that passed is remembered under everything its outcome depends on (the key bytes, the
// signature and the signed bytes, or the whole CRL), and the same check later in the scope is
// answered from there. A failed check is never remembered, so it is made again every time.
struct PassedCheck {};

void appendPart(std::string& text, std::span<const uint8_t> part)
{
    const uint64_t size = part.size();
    text.append(reinterpret_cast<const char*>(&size), sizeof size);
    text.append(reinterpret_cast<const char*>(part.data()), part.size());
}

std::string checkText(std::string_view kind, std::span<const uint8_t> keyBytes, std::span<const uint8_t> signature,
                      std::span<const uint8_t> data)
{
    std::string text(kind);
    text.reserve(kind.size() + 3 * sizeof(uint64_t) + keyBytes.size() + signature.size() + data.size());
    appendPart(text, keyBytes);
    appendPart(text, signature);
    appendPart(text, data);
    return text;
}

// The DER of the CRL as it was read (OpenSSL keeps the signed part's encoding), or nothing.
std::optional<std::vector<uint8_t>> crlDer(const X509_CRL& crl)
{
    // i2d_X509_CRL only reads the CRL; it lacks a const parameter.
    X509_CRL* readable = const_cast<X509_CRL*>(&crl);
    const int length = i2d_X509_CRL(readable, nullptr);
    if (length <= 0) {
        ERR_clear_error();
        return std::nullopt;
    }
    std::vector<uint8_t> der(static_cast<size_t>(length));
    unsigned char* cursor = der.data();
    if (i2d_X509_CRL(readable, &cursor) != length) {
        ERR_clear_error();
        return std::nullopt;
    }
    return der;
}

// Makes the check, or answers it from the scope when it passed there before.
template <typename Check>
bool rememberedCheck(tolm::parser::ParseReuseScope* scope, const std::optional<std::string>& text, Check check)
{
    if (scope != nullptr && text && scope->find<PassedCheck>(*text) != nullptr) {
        return true;
    }
    const bool passed = check();
    if (passed && scope != nullptr && text) {
        scope->keep(*text, PassedCheck{});
    }
    return passed;
}

} // namespace

bool verifyWithCertificateKey(const tolm::parser::x509::Signature& signature, std::span<const uint8_t> data,
                              std::span<const uint8_t> certificateKeyBytes)
{
    tolm::parser::ParseReuseScope* const scope = tolm::parser::ParseReuseScope::active();
    std::optional<std::string> text;
    if (scope != nullptr) {
        text = checkText("signature", certificateKeyBytes, signature.getRawDer(), data);
    }
    return rememberedCheck(scope, text, [&] {
        const auto key = publicKeyFromCertificateBytes(certificateKeyBytes);
        return key.has_value() && verifyDerSignature(signature.getRawDer(), data, key->get());
    });
}

bool verifyCrlWithCertificateKey(const pckparser::CrlStore& crl, std::span<const uint8_t> certificateKeyBytes)
{
    const auto key = publicKeyFromCertificateBytes(certificateKeyBytes);
    if (!key) {
        return false;
    }
    tolm::parser::ParseReuseScope* const scope = tolm::parser::ParseReuseScope::active();
    std::optional<std::string> text;
    if (const std::optional<pckparser::CrlStore::SignedCrl> signedCrl = crl.getSignedCrl()) {
        // A CRL of the fast decoder's profile: both algorithm identifiers are ecdsa-with-SHA256 and
        // the signature has no unused bits, so X509_CRL_verify would check exactly this signature
        // over exactly these bytes, and the OpenSSL CRL need not be built for it.
        if (scope != nullptr) {
            text = checkText("crl signed part", certificateKeyBytes, signedCrl->signature, signedCrl->signedPart);
        }
        return rememberedCheck(
            scope, text, [&] { return verifyDerSignature(signedCrl->signature, signedCrl->signedPart, key->get()); });
    }
    if (scope != nullptr) {
        if (const std::optional<std::vector<uint8_t>> der = crlDer(crl.getCrl())) {
            text = checkText("crl", certificateKeyBytes, {}, *der);
        }
    }
    return rememberedCheck(scope, text, [&] {
        // X509_CRL_verify does not change the CRL; it only lacks a const parameter.
        const bool verified = X509_CRL_verify(const_cast<X509_CRL*>(&crl.getCrl()), key->get()) == 1;
        ERR_clear_error();
        return verified;
    });
}

Status CommonVerifier::verifyRootCaCertificate(const Certificate& root) const
{
    if (root.getIssuer() != root.getSubject() ||
        !verifyWithCertificateKey(root.getSignature(), root.getInfo(), root.getPubKey())) {
        return STATUS_ROOT_CA_INVALID_ISSUER;
    }
    return STATUS_OK;
}

Status CommonVerifier::verifyIntermediateCertificate(const Certificate& intermediate, const Certificate& root) const
{
    if (intermediate.getIssuer() != root.getSubject() ||
        !verifyWithCertificateKey(intermediate.getSignature(), intermediate.getInfo(), root.getPubKey())) {
        return STATUS_INTERMEDIATE_CA_INVALID_ISSUER;
    }
    return STATUS_OK;
}

bool CommonVerifier::hasRequiredExtensions(const std::vector<pckparser::CrlExtension>& extensions,
                                           const std::vector<int>& requiredNids) const
{
    if (requiredNids.size() > extensions.size()) {
        return false;
    }
    return std::all_of(requiredNids.begin(), requiredNids.end(), [&](int nid) {
        return std::any_of(extensions.begin(), extensions.end(),
                           [nid](const pckparser::CrlExtension& extension) { return extension.nid == nid; });
    });
}

bool CommonVerifier::verifyCrlSignature(const pckparser::CrlStore& crl, const Certificate& issuer) const
{
    return verifyCrlWithCertificateKey(crl, issuer.getPubKey());
}

bool CommonVerifier::verifyCertificateSignature(const Certificate& certificate, const Certificate& issuer) const
{
    return verifyWithCertificateKey(certificate.getSignature(), certificate.getInfo(), issuer.getPubKey());
}

bool CommonVerifier::verifySha256EcdsaSignature(std::span<const uint8_t> rawSignature, std::span<const uint8_t> message,
                                                std::span<const uint8_t> certificateKeyBytes) const
{
    if (rawSignature.size() != RAW_SIGNATURE_SIZE) {
        return false;
    }
    const auto key = publicKeyFromCertificateBytes(certificateKeyBytes);
    return key.has_value() && verifyRawSignature(rawSignature, message, key->get());
}

} // namespace movra::zuv::kivo
