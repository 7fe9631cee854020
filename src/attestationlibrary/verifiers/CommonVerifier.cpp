#include "attestationlibrary/verifiers/CommonVerifier.h"

#include "attestationlibrary/verifiers/SignaturePrimitives.h"
#include "attestationparsers/VerifyCallCache.h"
#include "opensslhelpers/OpensslTypes.h"

#include <openssl/err.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

namespace movra::zuv::kivo {

namespace {

using tolm::parser::VerifyCallCache;

// One verify call makes some checks more than once: the root certificate's own signature for every
// chain that ends in it, the TCB signing certificate for both signed documents, each CRL's
// signature for the certificate check and again for the chain checks; and with a cache across
// calls, every check but the quote's own signature repeats for a platform seen before. With a
// cache a check that passed is remembered under the digest of everything its outcome depends on
// (the kind of check, the key bytes, the signature and the SHA-256 digest of the signed bytes,
// which is all that ECDSA reads of them), and the same check later is answered from there. A
// failed check is never remembered, so it is made again every time.
struct PassedCheck {};

constexpr uint8_t SIGNATURE_CHECK = 1;
constexpr uint8_t WHOLE_CRL_CHECK = 2;

// The key of a signature check, and the digest of the signed bytes it was made from.
struct SignatureCheckKey {
    std::vector<uint8_t> dataDigest;
    std::optional<VerifyCallCache::Digest> check;
};

SignatureCheckKey signatureCheckKey(VerifyCallCache& cache, std::span<const uint8_t> derSignature,
                                    std::span<const uint8_t> data, std::span<const uint8_t> certificateKeyBytes)
{
    SignatureCheckKey key{sha256(data), std::nullopt};
    if (!key.dataDigest.empty()) {
        key.check = cache.digestOf({std::span(&SIGNATURE_CHECK, 1), certificateKeyBytes, derSignature, key.dataDigest});
    }
    return key;
}

// The signature over the data with the key, answered from the cache when it passed before there.
// The data is hashed once: the digest finds the check and is what the signature is verified over.
bool cachedSignatureCheck(VerifyCallCache& cache, std::span<const uint8_t> derSignature, std::span<const uint8_t> data,
                          std::span<const uint8_t> certificateKeyBytes)
{
    const SignatureCheckKey checkKey = signatureCheckKey(cache, derSignature, data, certificateKeyBytes);
    if (checkKey.dataDigest.empty()) {
        return false;
    }
    if (checkKey.check && cache.find<PassedCheck>(*checkKey.check) != nullptr) {
        return true;
    }
    const auto key = publicKeyFromCertificateBytes(certificateKeyBytes, &cache);
    const bool passed = key.has_value() && verifyDerSignatureOverDigest(derSignature, checkKey.dataDigest, key->get());
    if (passed && checkKey.check) {
        cache.keep(*checkKey.check, PassedCheck{});
    }
    return passed;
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

bool opensslCrlCheck(const pckparser::CrlStore& crl, EVP_PKEY* key)
{
    // X509_CRL_verify does not change the CRL; it only lacks a const parameter.
    const bool verified = X509_CRL_verify(const_cast<X509_CRL*>(&crl.getCrl()), key) == 1;
    ERR_clear_error();
    return verified;
}

} // namespace

std::optional<std::array<uint8_t, 32>> passedSelfSignatureCheck(const Certificate& certificate)
{
    VerifyCallCache cache;
    const SignatureCheckKey key = signatureCheckKey(cache, certificate.getSignature().getRawDer(),
                                                    certificate.getInfo(), certificate.getPubKey());
    const auto publicKey = publicKeyFromCertificateBytes(certificate.getPubKey(), &cache);
    if (!key.check || !publicKey ||
        !verifyDerSignatureOverDigest(certificate.getSignature().getRawDer(), key.dataDigest, publicKey->get())) {
        return std::nullopt;
    }
    return key.check;
}

void rememberPassedCheck(VerifyCallCache& cache, const std::array<uint8_t, 32>& check)
{
    cache.keep(check, PassedCheck{});
}

bool verifyWithCertificateKey(const tolm::parser::x509::Signature& signature, std::span<const uint8_t> data,
                              std::span<const uint8_t> certificateKeyBytes, VerifyCallCache* cache)
{
    if (cache != nullptr) {
        return cachedSignatureCheck(*cache, signature.getRawDer(), data, certificateKeyBytes);
    }
    const auto key = publicKeyFromCertificateBytes(certificateKeyBytes);
    return key.has_value() && verifyDerSignature(signature.getRawDer(), data, key->get());
}

bool verifyDerSignatureWithCertificateKey(std::span<const uint8_t> derSignature, std::span<const uint8_t> data,
                                          std::span<const uint8_t> certificateKeyBytes, VerifyCallCache* cache)
{
    if (cache != nullptr) {
        return cachedSignatureCheck(*cache, derSignature, data, certificateKeyBytes);
    }
    const auto key = publicKeyFromCertificateBytes(certificateKeyBytes);
    return key.has_value() && verifyDerSignature(derSignature, data, key->get());
}

bool verifyCrlWithCertificateKey(const pckparser::CrlStore& crl, std::span<const uint8_t> certificateKeyBytes,
                                 VerifyCallCache* cache)
{
    const auto key = publicKeyFromCertificateBytes(certificateKeyBytes, cache);
    if (!key) {
        return false;
    }
    if (const std::optional<pckparser::CrlStore::SignedCrl> signedCrl = crl.getSignedCrl()) {
        // A CRL of the fast decoder's profile: both algorithm identifiers are ecdsa-with-SHA256 and
        // the signature has no unused bits, so X509_CRL_verify would check exactly this signature
        // over exactly these bytes, and the OpenSSL CRL need not be built for it.
        if (cache != nullptr) {
            return cachedSignatureCheck(*cache, signedCrl->signature, signedCrl->signedPart, certificateKeyBytes);
        }
        return verifyDerSignature(signedCrl->signature, signedCrl->signedPart, key->get());
    }
    std::optional<VerifyCallCache::Digest> checkDigest;
    if (cache != nullptr) {
        if (const std::optional<std::vector<uint8_t>> der = crlDer(crl.getCrl())) {
            checkDigest = cache->digestOf({std::span(&WHOLE_CRL_CHECK, 1), certificateKeyBytes, *der});
        }
    }
    if (checkDigest && cache->find<PassedCheck>(*checkDigest) != nullptr) {
        return true;
    }
    const bool passed = opensslCrlCheck(crl, key->get());
    if (passed && checkDigest) {
        cache->keep(*checkDigest, PassedCheck{});
    }
    return passed;
}

Status CommonVerifier::verifyRootCaCertificate(const Certificate& root) const
{
    if (root.getIssuer() != root.getSubject() ||
        !verifyWithCertificateKey(root.getSignature(), root.getInfo(), root.getPubKey(), cache_)) {
        return STATUS_ROOT_CA_INVALID_ISSUER;
    }
    return STATUS_OK;
}

Status CommonVerifier::verifyIntermediateCertificate(const Certificate& intermediate, const Certificate& root) const
{
    if (intermediate.getIssuer() != root.getSubject() ||
        !verifyWithCertificateKey(intermediate.getSignature(), intermediate.getInfo(), root.getPubKey(), cache_)) {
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
    return verifyCrlWithCertificateKey(crl, issuer.getPubKey(), cache_);
}

bool CommonVerifier::verifyCertificateSignature(const Certificate& certificate, const Certificate& issuer) const
{
    return verifyWithCertificateKey(certificate.getSignature(), certificate.getInfo(), issuer.getPubKey(), cache_);
}

bool CommonVerifier::verifySha256EcdsaSignature(std::span<const uint8_t> rawSignature, std::span<const uint8_t> message,
                                                std::span<const uint8_t> certificateKeyBytes) const
{
    if (rawSignature.size() != RAW_SIGNATURE_SIZE) {
        return false;
    }
    if (cache_ != nullptr) {
        // r || s and its DER encoding name the same signature, and the DER one is what ECDSA checks:
        // a signed document's check is found as any other check by key, signature and signed bytes.
        const std::vector<uint8_t> derSignature = rawSignatureToDer(rawSignature);
        return !derSignature.empty() && cachedSignatureCheck(*cache_, derSignature, message, certificateKeyBytes);
    }
    const auto key = publicKeyFromCertificateBytes(certificateKeyBytes, cache_);
    return key.has_value() && verifyRawSignature(rawSignature, message, key->get());
}

} // namespace movra::zuv::kivo
