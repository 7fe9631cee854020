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

using tolm::parser::SignedPartOf;
using tolm::parser::VerifyCallCache;

// One verify call makes some checks more than once: the root certificate's own signature for every
// chain that ends in it, the TCB signing certificate for both signed documents, each CRL's
// signature for the certificate check and again for the chain checks; and with a cache across
// calls, every check but the quote's own signature repeats for a platform seen before. With a
// cache a check that passed is remembered under a name made of everything its outcome depends on:
// the kind of check, the key bytes, the signature and the signed bytes, and found by those bytes,
// compared in full. The signed bytes enter either as they are or, when they are a part of a text
// whose digest was taken when it was decoded, as that digest and the rule that took the part from
// the text (SignedPartOf), so that a check found again costs no hashing of the signed bytes. The
// rule is in the name: the same text may hold a certificate and a CRL, and a signature that covers
// one of them says nothing of the other. A failed check is never remembered, so it is made again
// every time.
constexpr uint8_t SIGNATURE_CHECK = 1;
constexpr uint8_t WHOLE_CRL_CHECK = 2;
constexpr uint8_t SIGNED_PART_CHECK = 3;

// The name of a check: its kind, then each field preceded by its length, so that no two checks
// of other fields have one name.
std::string checkName(uint8_t kind, std::initializer_list<std::span<const uint8_t>> fields)
{
    size_t size = 1;
    for (const std::span<const uint8_t> field : fields) {
        size += sizeof(uint32_t) + field.size();
    }
    std::string name;
    name.reserve(size);
    name.push_back(static_cast<char>(kind));
    for (const std::span<const uint8_t> field : fields) {
        const auto length = static_cast<uint32_t>(field.size());
        name.append(reinterpret_cast<const char*>(&length), sizeof length);
        name.append(reinterpret_cast<const char*>(field.data()), field.size());
    }
    return name;
}

// How a check's signature is given: DER, as certificates and CRLs hold it, or r || s, as the
// signed documents do. Either names the signature; the encoding is in the name so that the two
// forms of one signature are two names, never one name for two signatures.
enum class SignatureEncoding : uint8_t { DER = 0, RAW = 1 };

struct GivenSignature {
    std::span<const uint8_t> bytes;
    SignatureEncoding encoding;
};

// The name of the check of the signature over the data with the key.
std::string signatureCheckName(const GivenSignature& signature, std::span<const uint8_t> data,
                               std::span<const uint8_t> certificateKeyBytes)
{
    const auto encoding = static_cast<uint8_t>(signature.encoding);
    return checkName(SIGNATURE_CHECK, {certificateKeyBytes, std::span(&encoding, 1), signature.bytes, data});
}

// The name of the check of a signed part named by its text's digest.
std::string signedPartCheckName(const GivenSignature& signature, const SignedPartOf& source,
                                std::span<const uint8_t> certificateKeyBytes)
{
    const auto part = static_cast<uint8_t>(source.part);
    const auto encoding = static_cast<uint8_t>(signature.encoding);
    return checkName(SIGNED_PART_CHECK, {std::span(&part, 1), source.textDigest, certificateKeyBytes,
                                         std::span(&encoding, 1), signature.bytes});
}

// The signature checked over the digest of the data with the key.
bool signatureVerifiesOverDigest(const GivenSignature& signature, std::span<const uint8_t> dataDigest, EVP_PKEY* key)
{
    if (signature.encoding == SignatureEncoding::DER) {
        return verifyDerSignatureOverDigest(signature.bytes, dataDigest, key);
    }
    const std::vector<uint8_t> derSignature = rawSignatureToDer(signature.bytes);
    return !derSignature.empty() && verifyDerSignatureOverDigest(derSignature, dataDigest, key);
}

// The signature over the data with the key, answered from the cache when it passed before there:
// first by the signed part's source when there is one, else (and then also for a check remembered
// by its signed bytes, such as the built-in root's) by the data itself. The data is hashed, the key
// built and a signature given as r || s encoded only when the check is made. A check that passes is
// kept under the source's name when it has one, else under the data's.
bool cachedSignatureCheck(VerifyCallCache& cache, const GivenSignature& signature, std::span<const uint8_t> data,
                          std::span<const uint8_t> certificateKeyBytes, const std::optional<SignedPartOf>& source)
{
    std::string sourceCheck;
    if (source) {
        sourceCheck = signedPartCheckName(signature, *source, certificateKeyBytes);
        if (cache.findByText<PassedCheck>(sourceCheck) != nullptr) {
            return true;
        }
    }
    const std::string dataCheck = signatureCheckName(signature, data, certificateKeyBytes);
    bool passed = cache.findByText<PassedCheck>(dataCheck) != nullptr;
    if (!passed) {
        const std::vector<uint8_t> dataDigest = sha256(data);
        if (dataDigest.empty()) {
            return false;
        }
        const auto key = publicKeyFromCertificateBytes(certificateKeyBytes, &cache);
        passed = key.has_value() && signatureVerifiesOverDigest(signature, dataDigest, key->get());
    }
    if (passed) {
        cache.keepByText(source ? sourceCheck : dataCheck, PassedCheck{});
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

RememberedCheck passedSelfSignatureCheck(const Certificate& certificate)
{
    const std::span<const uint8_t> signature = certificate.getSignature().getRawDer();
    const std::vector<uint8_t> dataDigest = sha256(certificate.getInfo());
    const auto publicKey = publicKeyFromCertificateBytes(certificate.getPubKey());
    if (dataDigest.empty() || !publicKey || !verifyDerSignatureOverDigest(signature, dataDigest, publicKey->get())) {
        return nullptr;
    }
    return std::make_shared<const VerifyCallCache::KeptByText<PassedCheck>>(VerifyCallCache::KeptByText<PassedCheck>{
        signatureCheckName({signature, SignatureEncoding::DER}, certificate.getInfo(), certificate.getPubKey()),
        PassedCheck{}});
}

void rememberPassedCheck(VerifyCallCache& cache, const RememberedCheck& check)
{
    cache.keepByTextInThisCall(check);
}

bool verifyWithCertificateKey(const tolm::parser::x509::Signature& signature, std::span<const uint8_t> data,
                              std::span<const uint8_t> certificateKeyBytes, VerifyCallCache* cache,
                              const std::optional<SignedPartOf>& source)
{
    if (cache != nullptr) {
        return cachedSignatureCheck(*cache, {signature.getRawDer(), SignatureEncoding::DER}, data, certificateKeyBytes,
                                    source);
    }
    const auto key = publicKeyFromCertificateBytes(certificateKeyBytes);
    return key.has_value() && verifyDerSignature(signature.getRawDer(), data, key->get());
}

bool verifyDerSignatureWithCertificateKey(std::span<const uint8_t> derSignature, std::span<const uint8_t> data,
                                          std::span<const uint8_t> certificateKeyBytes, VerifyCallCache* cache)
{
    if (cache != nullptr) {
        return cachedSignatureCheck(*cache, {derSignature, SignatureEncoding::DER}, data, certificateKeyBytes,
                                    std::nullopt);
    }
    const auto key = publicKeyFromCertificateBytes(certificateKeyBytes);
    return key.has_value() && verifyDerSignature(derSignature, data, key->get());
}

// The key is built only for a check that is made: a check found in the cache needs none.
bool verifyCrlWithCertificateKey(const pckparser::CrlStore& crl, std::span<const uint8_t> certificateKeyBytes,
                                 VerifyCallCache* cache)
{
    if (const std::optional<pckparser::CrlStore::SignedCrl> signedCrl = crl.getSignedCrl()) {
        // A CRL of the fast decoder's profile: both algorithm identifiers are ecdsa-with-SHA256 and
        // the signature has no unused bits, so X509_CRL_verify would check exactly this signature
        // over exactly these bytes, and the OpenSSL CRL need not be built for it.
        if (cache != nullptr) {
            return cachedSignatureCheck(*cache, {signedCrl->signature, SignatureEncoding::DER}, signedCrl->signedPart,
                                        certificateKeyBytes, signedCrl->source);
        }
        const auto key = publicKeyFromCertificateBytes(certificateKeyBytes);
        return key.has_value() && verifyDerSignature(signedCrl->signature, signedCrl->signedPart, key->get());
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
    const auto key = publicKeyFromCertificateBytes(certificateKeyBytes, cache);
    if (!key) {
        return false;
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
        !verifyWithCertificateKey(root.getSignature(), root.getInfo(), root.getPubKey(), cache_, root.signedPartOf())) {
        return STATUS_ROOT_CA_INVALID_ISSUER;
    }
    return STATUS_OK;
}

Status CommonVerifier::verifyIntermediateCertificate(const Certificate& intermediate, const Certificate& root) const
{
    if (intermediate.getIssuer() != root.getSubject() ||
        !verifyWithCertificateKey(intermediate.getSignature(), intermediate.getInfo(), root.getPubKey(), cache_,
                                  intermediate.signedPartOf())) {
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
    return verifyWithCertificateKey(certificate.getSignature(), certificate.getInfo(), issuer.getPubKey(), cache_,
                                    certificate.signedPartOf());
}

bool CommonVerifier::verifySha256EcdsaSignature(std::span<const uint8_t> rawSignature, std::span<const uint8_t> message,
                                                std::span<const uint8_t> certificateKeyBytes,
                                                const std::optional<SignedPartOf>& source) const
{
    if (rawSignature.size() != RAW_SIGNATURE_SIZE) {
        return false;
    }
    if (cache_ != nullptr) {
        // Found by r || s as the document gives it; encoded to DER, which ECDSA checks, only when
        // the check is made.
        return cachedSignatureCheck(*cache_, {rawSignature, SignatureEncoding::RAW}, message, certificateKeyBytes,
                                    source);
    }
    const auto key = publicKeyFromCertificateBytes(certificateKeyBytes, cache_);
    return key.has_value() && verifyRawSignature(rawSignature, message, key->get());
}

} // namespace movra::zuv::kivo
