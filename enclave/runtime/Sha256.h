// Incremental SHA-256 for trusted code: open a context, add bytes, take the 32-byte digest, close.
// Every step answers whether it worked.
#pragma once

#include "opensslhelpers/OpensslTypes.h"

#include <cstddef>
#include <cstdint>

namespace movra::zuv::runtime {

constexpr std::size_t SHA256_DIGEST_SIZE = 32;

class Sha256 {
public:
    Sha256() noexcept = default;
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    ~Sha256() = default;

    // Starts a new digest, dropping any digest in progress. False when no context could be made.
    bool open() noexcept;
    // Adds size bytes. False when no digest is in progress (not opened, or already taken), when data
    // is null while size is not 0, or when the digest fails.
    bool add(const void* data, std::size_t size) noexcept;
    // Writes the 32-byte digest of everything added since open and ends the digest; adding again
    // needs a new open. False when no digest is in progress or digest is null.
    bool digest(std::uint8_t* digest) noexcept;
    // Releases the context. False when there was none open; closing twice is harmless.
    bool close() noexcept;

private:
    openssl::EvpMdCtxPtr context_;
    bool inProgress_ = false;
};

} // namespace movra::zuv::runtime
