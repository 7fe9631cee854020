#include "attestationlibrary/verifiers/SignaturePrimitives.h"

#include "attestationparsers/VerifyCallCache.h"
#include "opensslhelpers/Sha256ForThisThread.h"

#include <openssl/core_names.h>
#include <openssl/err.h>

#include <algorithm>
#include <string_view>

namespace movra::zuv::kivo {

namespace {

// A key built from raw bytes as a verify call's cache keeps it: its own reference to the OpenSSL key.
struct KeptPublicKey {
    openssl::EvpPkeyPtr key;
};

openssl::EvpPkeyPtr sharedReference(EVP_PKEY* key)
{
    return EVP_PKEY_up_ref(key) == 1 ? openssl::EvpPkeyPtr(key) : nullptr;
}

// A key that holds only the curve, P-256, as a verify call's cache keeps it. It depends on no input,
// so it is kept under the all-zero digest.
struct CurveOnlyKey {
    openssl::EvpPkeyPtr key;
};

openssl::EvpPkeyPtr newCurveOnlyKey()
{
    openssl::EvpPkeyCtxPtr context(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, const_cast<char*>("prime256v1"), 0),
        OSSL_PARAM_construct_end(),
    };
    EVP_PKEY* key = nullptr;
    if (!context || EVP_PKEY_fromdata_init(context.get()) != 1 ||
        EVP_PKEY_fromdata(context.get(), &key, EVP_PKEY_KEY_PARAMETERS, params) != 1 || key == nullptr) {
        ERR_clear_error();
        return nullptr;
    }
    return openssl::EvpPkeyPtr(key);
}

// Setting up the curve is most of the cost of building a key from the curve's name, so keys are
// copies of a curve-only key with the point set into them. With a cache the curve-only key is
// made once per call; without, once per key.
openssl::EvpPkeyPtr curveOnlyKeyCopy(tolm::parser::VerifyCallCache* cache)
{
    constexpr tolm::parser::VerifyCallCache::Digest NO_INPUT{};
    const CurveOnlyKey* kept = cache != nullptr ? cache->find<CurveOnlyKey>(NO_INPUT) : nullptr;
    openssl::EvpPkeyPtr fresh;
    if (kept == nullptr) {
        fresh = newCurveOnlyKey();
        if (!fresh) {
            return nullptr;
        }
        if (cache != nullptr) {
            if (openssl::EvpPkeyPtr shared = sharedReference(fresh.get())) {
                cache->keep(NO_INPUT, CurveOnlyKey{std::move(shared)});
            }
        }
    }
    openssl::EvpPkeyPtr copy(EVP_PKEY_dup(kept != nullptr ? kept->key.get() : fresh.get()));
    if (!copy) {
        ERR_clear_error();
    }
    return copy;
}

// The key for X || Y (64 bytes), built anew.
std::optional<openssl::EvpPkeyPtr> buildPublicKey(std::span<const uint8_t> rawKey, tolm::parser::VerifyCallCache* cache)
{
    // The uncompressed SEC 1 point: 0x04 || X || Y. Setting it checks that the point is on P-256.
    std::array<uint8_t, RAW_PUBLIC_KEY_SIZE + 1> point{};
    point[0] = POINT_CONVERSION_UNCOMPRESSED;
    std::copy(rawKey.begin(), rawKey.end(), point.begin() + 1);

    openssl::EvpPkeyPtr key = curveOnlyKeyCopy(cache);
    if (!key || EVP_PKEY_set1_encoded_public_key(key.get(), point.data(), point.size()) != 1) {
        ERR_clear_error();
        return std::nullopt;
    }
    return key;
}

} // namespace

std::vector<uint8_t> sha256(std::span<const uint8_t> data)
{
    const openssl::Sha256ForThisThread sha256Algorithm;
    const EVP_MD* algorithm = sha256Algorithm.get();
    std::vector<uint8_t> digest(SHA256_SIZE);
    unsigned int length = 0;
    if (algorithm == nullptr || EVP_Digest(data.data(), data.size(), digest.data(), &length, algorithm, nullptr) != 1 ||
        length != SHA256_SIZE) {
        ERR_clear_error();
        return {};
    }
    return digest;
}

std::optional<openssl::EvpPkeyPtr> publicKeyFromRaw(std::span<const uint8_t> rawKey,
                                                    tolm::parser::VerifyCallCache* cache)
{
    if (rawKey.size() != RAW_PUBLIC_KEY_SIZE) {
        return std::nullopt;
    }
    // The checks of one verify call use a handful of keys many times over; with a cache each is
    // built once and shared. Bytes that give no key are tried anew every time.
    const std::optional<tolm::parser::VerifyCallCache::Digest> digest =
        cache != nullptr ? cache->digestOf({rawKey}) : std::nullopt;
    if (digest) {
        if (const KeptPublicKey* kept = cache->find<KeptPublicKey>(*digest)) {
            if (openssl::EvpPkeyPtr key = sharedReference(kept->key.get())) {
                return key;
            }
        }
    }
    std::optional<openssl::EvpPkeyPtr> key = buildPublicKey(rawKey, cache);
    if (key && digest) {
        if (openssl::EvpPkeyPtr shared = sharedReference(key->get())) {
            cache->keep(*digest, KeptPublicKey{std::move(shared)}, rawKey.size());
        }
    }
    return key;
}

std::optional<openssl::EvpPkeyPtr> publicKeyFromCertificateBytes(std::span<const uint8_t> keyBytes,
                                                                 tolm::parser::VerifyCallCache* cache)
{
    if (keyBytes.size() < RAW_PUBLIC_KEY_SIZE + 1) {
        return std::nullopt;
    }
    return publicKeyFromRaw(keyBytes.subspan(1, RAW_PUBLIC_KEY_SIZE), cache);
}

std::vector<uint8_t> rawSignatureToDer(std::span<const uint8_t> rawSignature)
{
    if (rawSignature.size() != RAW_SIGNATURE_SIZE) {
        return {};
    }
    openssl::EcdsaSigPtr signature(ECDSA_SIG_new());
    openssl::BignumPtr r(BN_bin2bn(rawSignature.data(), 32, nullptr));
    openssl::BignumPtr s(BN_bin2bn(rawSignature.data() + 32, 32, nullptr));
    if (!signature || !r || !s || ECDSA_SIG_set0(signature.get(), r.get(), s.get()) != 1) {
        ERR_clear_error();
        return {};
    }
    // The signature owns r and s now.
    static_cast<void>(r.release());
    static_cast<void>(s.release());

    const int length = i2d_ECDSA_SIG(signature.get(), nullptr);
    if (length <= 0) {
        ERR_clear_error();
        return {};
    }
    std::vector<uint8_t> der(static_cast<size_t>(length));
    unsigned char* cursor = der.data();
    if (i2d_ECDSA_SIG(signature.get(), &cursor) != length) {
        ERR_clear_error();
        return {};
    }
    return der;
}

bool verifyDerSignature(std::span<const uint8_t> derSignature, std::span<const uint8_t> data, EVP_PKEY* key)
{
    const openssl::Sha256ForThisThread sha256Algorithm;
    const EVP_MD* algorithm = sha256Algorithm.get();
    openssl::EvpMdCtxPtr context(EVP_MD_CTX_new());
    const bool verified = key != nullptr && algorithm != nullptr && context &&
                          EVP_DigestVerifyInit(context.get(), nullptr, algorithm, nullptr, key) == 1 &&
                          EVP_DigestVerifyUpdate(context.get(), data.data(), data.size()) == 1 &&
                          EVP_DigestVerifyFinal(context.get(), derSignature.data(), derSignature.size()) == 1;
    ERR_clear_error();
    return verified;
}

bool verifyDerSignatureOverDigest(std::span<const uint8_t> derSignature, std::span<const uint8_t> digest, EVP_PKEY* key)
{
    if (key == nullptr || digest.size() != SHA256_SIZE) {
        return false;
    }
    const openssl::Sha256ForThisThread sha256Algorithm;
    const EVP_MD* algorithm = sha256Algorithm.get();
    openssl::EvpPkeyCtxPtr context(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
    const bool verified =
        algorithm != nullptr && context && EVP_PKEY_verify_init(context.get()) == 1 &&
        EVP_PKEY_CTX_set_signature_md(context.get(), algorithm) == 1 &&
        EVP_PKEY_verify(context.get(), derSignature.data(), derSignature.size(), digest.data(), digest.size()) == 1;
    ERR_clear_error();
    return verified;
}

bool verifyRawSignature(std::span<const uint8_t> rawSignature, std::span<const uint8_t> data, EVP_PKEY* key)
{
    if (rawSignature.size() != RAW_SIGNATURE_SIZE) {
        return false;
    }
    const std::vector<uint8_t> der = rawSignatureToDer(rawSignature);
    return !der.empty() && verifyDerSignature(der, data, key);
}

} // namespace movra::zuv::kivo
