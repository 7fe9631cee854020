/*
 * Computes SHA-256 through OpenSSL's EVP interface, with inProgress_ admitting add() and digest()
 * only after a successful open(). The context outlives each digest, so a later open() reuses it
 * until close() frees it.
 */
#include "runtime/Sha256.h"

namespace movra::zuv::runtime {

bool Sha256::open() noexcept
{
    inProgress_ = false;
    if (!context_) {
        context_.reset(EVP_MD_CTX_new());
        if (!context_) {
            return false;
        }
    }
    if (EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) != 1) {
        return false;
    }
    inProgress_ = true;
    return true;
}

bool Sha256::add(const void* data, std::size_t size) noexcept
{
    if (!inProgress_ || (data == nullptr && size != 0)) {
        return false;
    }
    // An empty add succeeds even with a null pointer and leaves the digest unchanged.
    if (size == 0) {
        return true;
    }
    if (EVP_DigestUpdate(context_.get(), data, size) != 1) {
        inProgress_ = false;
        return false;
    }
    return true;
}

bool Sha256::digest(std::uint8_t* digest) noexcept
{
    if (!inProgress_ || digest == nullptr) {
        return false;
    }
    // Cleared before finalising, so a failed final step also needs a new open().
    inProgress_ = false;
    unsigned int length = 0;
    return EVP_DigestFinal_ex(context_.get(), digest, &length) == 1 && length == SHA256_DIGEST_SIZE;
}

bool Sha256::close() noexcept
{
    inProgress_ = false;
    if (!context_) {
        return false;
    }
    context_.reset();
    return true;
}

} // namespace movra::zuv::runtime
