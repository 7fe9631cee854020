#include "attestationparsers/VerifyCallCache.h"

#include <openssl/err.h>
#include <openssl/evp.h>
// xxHash compiled into this file, so that its hash is inlined here.
#define XXH_INLINE_ALL
#include <xxhash.h>

#include <atomic>

namespace movra::zuv::tolm::parser {

VerifyCallCache::VerifyCallCache() : VerifyCallCache(nullptr) {}

VerifyCallCache::VerifyCallCache(CrossCallCache* acrossCalls)
    : acrossCalls_(acrossCalls), front_(acrossCalls != nullptr ? acrossCalls->claimFront() : nullptr)
{
}

// The call's shelves go after the front is trimmed: what they hold keeps its value whatever the
// front lets go.
VerifyCallCache::~VerifyCallCache()
{
    if (acrossCalls_ != nullptr) {
        acrossCalls_->releaseFront(front_);
    }
}

size_t VerifyCallCache::nextShelfIndex() noexcept
{
    static std::atomic<size_t> next{0};
    // Relaxed order is enough because only the uniqueness of the number matters.
    return next.fetch_add(1, std::memory_order_relaxed);
}

// The algorithm is fetched when the call first takes a digest, from the library context current
// then, so that no fetched object outlives the context it came from, and a call that finds all it
// needs kept fetches nothing: a fetch counts a reference on an object every thread shares.
std::optional<VerifyCallCache::Digest> VerifyCallCache::digestOf(std::initializer_list<std::span<const uint8_t>> parts)
{
    if (!digestContext_) {
        sha256_.reset(EVP_MD_fetch(nullptr, "SHA256", nullptr));
        digestContext_.reset(EVP_MD_CTX_new());
    }
    if (!sha256_ || !digestContext_ || EVP_DigestInit_ex2(digestContext_.get(), sha256_.get(), nullptr) != 1) {
        ERR_clear_error();
        return std::nullopt;
    }
    for (const std::span<const uint8_t> part : parts) {
        const uint64_t size = part.size();
        if (EVP_DigestUpdate(digestContext_.get(), &size, sizeof size) != 1 ||
            EVP_DigestUpdate(digestContext_.get(), part.data(), part.size()) != 1) {
            ERR_clear_error();
            return std::nullopt;
        }
    }
    Digest digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(digestContext_.get(), digest.data(), &length) != 1 || length != digest.size()) {
        ERR_clear_error();
        return std::nullopt;
    }
    return digest;
}

// Within a call alone, a text that collides with another costs one more comparison, and the call's
// texts are its own: an unkeyed hash serves.
uint64_t VerifyCallCache::textHashOf(std::string_view text) const noexcept
{
    if (acrossCalls_ != nullptr) {
        return acrossCalls_->textHashOf(text);
    }
    return XXH3_64bits(text.data(), text.size());
}

std::optional<VerifyCallCache::Digest> VerifyCallCache::digestOf(std::string_view text)
{
    return digestOf({std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size())});
}

} // namespace movra::zuv::tolm::parser
