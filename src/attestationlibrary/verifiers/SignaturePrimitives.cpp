#include "attestationlibrary/verifiers/SignaturePrimitives.h"

#include "attestationparsers/VerifyCallCache.h"
#include "opensslhelpers/Sha256ForThisThread.h"

#include <openssl/core_names.h>
#include <openssl/err.h>

#include <algorithm>
#include <array>
#include <atomic>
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

// Whether the thread runs on OpenSSL's global default library context, which lives until OpenSSL
// is cleaned up: only objects of that context are kept from one use to the next. A host may run
// the library under contexts of its own and free them, so under any other context every object is
// made for its one use.
bool onGlobalDefaultContext() noexcept
{
    // Given null, OSSL_LIB_CTX_set0_default leaves the thread's default as it is and returns it.
    OSSL_LIB_CTX* const current = OSSL_LIB_CTX_set0_default(nullptr);
    return current != nullptr && current == OSSL_LIB_CTX_get0_global_default();
}

// What a signature check reuses from one check to the next on the global default context: a
// digest context, set up again for each digest (a context initialised with the same algorithm
// keeps its reference to it), and the verification context of the last key verified with. That
// context, once initialised, verifies any number of signatures: a check with the key of the check
// before fetches no algorithm and builds no context. The kept reference to the key keeps its
// address from naming another key while the context is kept.
struct SignatureContexts {
    openssl::EvpMdCtxPtr digest;
    openssl::EvpPkeyPtr key;
    openssl::EvpPkeyCtxPtr verify;
};

// The image's sets of signature contexts, each used by one check at a time. A thread always asks
// for the same set, so that on up to SETS threads each has one of its own and finds there the key
// it verified with last; a check whose set another thread holds makes contexts for its one use.
// The sets belong to the image, not to its threads: a thread-local object with a destructor would
// keep the image loaded for as long as the thread lives, after it was unloaded.
class SignatureContextSets {
public:
    static constexpr unsigned SETS = 64;

    // A cache line each, so that threads that use their own sets do not share lines.
    struct alignas(64) Set {
        std::atomic<bool> held{false};
        SignatureContexts contexts;
    };

    // The calling thread's set, or null while another check holds it; handed back by release.
    Set* claim() noexcept
    {
        Set& set = sets_[threadSet()];
        return set.held.exchange(true, std::memory_order_acquire) ? nullptr : &set;
    }

    static void release(Set& set) noexcept { set.held.store(false, std::memory_order_release); }

private:
    unsigned threadSet() noexcept
    {
        // In the static TLS block, as the image's other thread storage (the image is loaded with
        // dlopen): no __tls_get_addr on each access, and no dynamic TLS block, which the sanitizer
        // runtime can misread in its leak check at exit. One more than the set; 0 before the
        // thread's first check.
        [[gnu::tls_model("initial-exec")]] static thread_local unsigned setOfThisThread = 0;
        if (setOfThisThread == 0) {
            setOfThisThread = nextThread_.fetch_add(1, std::memory_order_relaxed) % SETS + 1;
        }
        return setOfThisThread - 1;
    }

    std::array<Set, SETS> sets_;
    std::atomic<unsigned> nextThread_{0};
};

SignatureContextSets& signatureContextSets() noexcept
{
    static SignatureContextSets sets;
    return sets;
}

// The calling thread's signature contexts for one check on the global default context, or none
// (the thread runs on another context, or another check holds them).
class ClaimedSignatureContexts {
public:
    ClaimedSignatureContexts() noexcept : set_(onGlobalDefaultContext() ? signatureContextSets().claim() : nullptr) {}
    ~ClaimedSignatureContexts()
    {
        if (set_ != nullptr) {
            SignatureContextSets::release(*set_);
        }
    }
    ClaimedSignatureContexts(const ClaimedSignatureContexts&) = delete;
    ClaimedSignatureContexts& operator=(const ClaimedSignatureContexts&) = delete;

    SignatureContexts* get() const noexcept { return set_ != nullptr ? &set_->contexts : nullptr; }

private:
    SignatureContextSets::Set* set_;
};

openssl::EvpPkeyCtxPtr newVerifyContext(EVP_PKEY* key)
{
    openssl::EvpPkeyCtxPtr context(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
    if (!context || EVP_PKEY_verify_init(context.get()) != 1) {
        ERR_clear_error();
        return nullptr;
    }
    return context;
}

// Runs verify with a context initialised for verification with the key: the thread's kept one
// when it has its contexts, else a new one for this use. False when none can be made.
template <typename Verify>
bool withVerifyContext(EVP_PKEY* key, Verify&& verify)
{
    const ClaimedSignatureContexts claimed;
    SignatureContexts* const kept = claimed.get();
    if (kept == nullptr) {
        const openssl::EvpPkeyCtxPtr context = newVerifyContext(key);
        return context && verify(context.get());
    }
    if (kept->key.get() != key || !kept->verify) {
        kept->verify.reset();
        kept->key.reset();
        openssl::EvpPkeyCtxPtr context = newVerifyContext(key);
        if (!context) {
            return false;
        }
        openssl::EvpPkeyPtr reference = sharedReference(key);
        if (!reference) {
            ERR_clear_error();
            return verify(context.get());
        }
        kept->key = std::move(reference);
        kept->verify = std::move(context);
    }
    return verify(kept->verify.get());
}

// The SHA-256 digest of the data into digest; false when it cannot be computed. On the global
// default context it uses the algorithm fetched once for the process and the thread's digest
// context; on another, the algorithm fetched from that context and a context for this use.
bool sha256Into(std::span<const uint8_t> data, std::span<uint8_t, SHA256_SIZE> digest)
{
    const openssl::Sha256ForThisThread sha256Algorithm;
    const EVP_MD* algorithm = sha256Algorithm.get();
    if (algorithm == nullptr) {
        ERR_clear_error();
        return false;
    }
    const ClaimedSignatureContexts claimed;
    openssl::EvpMdCtxPtr forThisUse;
    EVP_MD_CTX* context = nullptr;
    if (SignatureContexts* const kept = claimed.get()) {
        if (!kept->digest) {
            kept->digest.reset(EVP_MD_CTX_new());
        }
        context = kept->digest.get();
    } else {
        forThisUse.reset(EVP_MD_CTX_new());
        context = forThisUse.get();
    }
    unsigned int length = 0;
    const bool computed = context != nullptr && EVP_DigestInit_ex2(context, algorithm, nullptr) == 1 &&
                          EVP_DigestUpdate(context, data.data(), data.size()) == 1 &&
                          EVP_DigestFinal_ex(context, digest.data(), &length) == 1 && length == SHA256_SIZE;
    if (!computed) {
        ERR_clear_error();
    }
    return computed;
}

} // namespace

std::vector<uint8_t> sha256(std::span<const uint8_t> data)
{
    std::vector<uint8_t> digest(SHA256_SIZE);
    if (!sha256Into(data, std::span<uint8_t, SHA256_SIZE>(digest.data(), SHA256_SIZE))) {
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

// ECDSA-Sig-Value ::= SEQUENCE { r INTEGER, s INTEGER }, r and s each 32 bytes, unsigned and
// big-endian. Each INTEGER is the shortest two's-complement form of a non-negative value: leading
// zero bytes dropped (one kept for zero), and one zero byte put in front of a value whose top bit is
// set. The whole is at most 2 + 2 x (2 + 33) = 72 bytes, so every length fits in one byte. Written
// here rather than built as an OpenSSL signature object and encoded: that takes five allocations
// and two big numbers for a fixed, small form.
std::vector<uint8_t> rawSignatureToDer(std::span<const uint8_t> rawSignature)
{
    if (rawSignature.size() != RAW_SIGNATURE_SIZE) {
        return {};
    }
    constexpr uint8_t SEQUENCE_TAG = 0x30;
    constexpr uint8_t INTEGER_TAG = 0x02;
    constexpr size_t HALF = RAW_SIGNATURE_SIZE / 2;
    struct Integer {
        std::span<const uint8_t> magnitude; // without leading zeros; one zero byte for zero
        bool padded;                        // a zero byte goes in front
        size_t contentSize() const { return magnitude.size() + (padded ? 1 : 0); }
    };
    const auto integerOf = [](std::span<const uint8_t> value) {
        const size_t zeros = static_cast<size_t>(
            std::find_if(value.begin(), value.end() - 1, [](uint8_t byte) { return byte != 0; }) - value.begin());
        const std::span<const uint8_t> magnitude = value.subspan(zeros);
        return Integer{magnitude, (magnitude.front() & 0x80) != 0};
    };
    const std::array<Integer, 2> integers = {integerOf(rawSignature.first(HALF)), integerOf(rawSignature.last(HALF))};
    const size_t contentSize = 2 + integers[0].contentSize() + 2 + integers[1].contentSize();
    std::vector<uint8_t> der;
    der.reserve(2 + contentSize);
    der.push_back(SEQUENCE_TAG);
    der.push_back(static_cast<uint8_t>(contentSize));
    for (const Integer& integer : integers) {
        der.push_back(INTEGER_TAG);
        der.push_back(static_cast<uint8_t>(integer.contentSize()));
        if (integer.padded) {
            der.push_back(0);
        }
        der.insert(der.end(), integer.magnitude.begin(), integer.magnitude.end());
    }
    return der;
}

bool verifyDerSignature(std::span<const uint8_t> derSignature, std::span<const uint8_t> data, EVP_PKEY* key)
{
    // ECDSA with SHA-256 is ECDSA over the SHA-256 digest of the data: the digest is taken here, with
    // the thread's digest context, so that the signature step fetches no digest of its own.
    std::array<uint8_t, SHA256_SIZE> digest{};
    return key != nullptr && sha256Into(data, digest) && verifyDerSignatureOverDigest(derSignature, digest, key);
}

bool verifyDerSignatureOverDigest(std::span<const uint8_t> derSignature, std::span<const uint8_t> digest, EVP_PKEY* key)
{
    if (key == nullptr || digest.size() != SHA256_SIZE) {
        return false;
    }
    // No digest is set on the context: ECDSA verifies the 32 bytes it is given whatever digest made
    // them, and setting one would fetch it again for every verification.
    const bool verified = withVerifyContext(key, [&](EVP_PKEY_CTX* context) {
        return EVP_PKEY_verify(context, derSignature.data(), derSignature.size(), digest.data(), digest.size()) == 1;
    });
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
