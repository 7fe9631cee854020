#pragma once

#include "opensslhelpers/ThreadLibraryContext.h"

#include <openssl/types.h>

#include <optional>

namespace movra::zuv::enclave {

// The OpenSSL library context a verify call runs with. OpenSSL's default library context takes a
// shared lock for every algorithm, name and decoder lookup, and concurrent calls meeting on those
// locks scale worse than calls on contexts of their own. Each call therefore makes a context that
// no other running call holds its thread's default for its duration, together with the SHA-256
// implementation fetched from that context. The contexts come from a pool that grows to the largest
// number of calls ever in flight at once and keeps them, each with its SHA-256, until the image is
// unloaded. A context loads OpenSSL's built-in default provider on first use, as the default context
// does when no configuration names providers, so every algorithm and every result is the same as
// with the default context.
class CallLibraryContext {
public:
    // Makes a context that no other running call holds this thread's default. When none can be
    // made the thread keeps its default, and the call merely runs on the shared context.
    CallLibraryContext() noexcept;
    // Restores the thread's previous default and returns the context to the pool.
    ~CallLibraryContext();
    CallLibraryContext(const CallLibraryContext&) = delete;
    CallLibraryContext& operator=(const CallLibraryContext&) = delete;

    // The context held by this call, or null when the thread kept its default.
    OSSL_LIB_CTX* held() const noexcept;

    // One context of the pool with the SHA-256 fetched from it (defined beside the pool).
    struct Pooled;

private:
    Pooled* pooled_ = nullptr;
    std::optional<openssl::ThreadLibraryContext> installed_;
};

} // namespace movra::zuv::enclave
