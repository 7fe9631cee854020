#pragma once

#include <openssl/types.h>

namespace movra::zuv::enclave {

// The OpenSSL library context a verify call runs with. OpenSSL's default library context takes a
// shared read lock for every algorithm, name and decoder lookup - over 100 000 in one verify call,
// nearly all of them in the public-key decoder set-up of each certificate decode - and concurrent
// calls contending for those locks do not scale past one core. Each call therefore makes a context
// that no other running call holds its thread's default for its duration. The contexts come from a
// pool that grows to the largest number of calls ever in flight at once and keeps them until the
// image is unloaded. A context loads OpenSSL's built-in default provider on first use, as the
// default context does when no configuration names providers, so every algorithm and every result
// is the same as with the default context.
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
    OSSL_LIB_CTX* held() const noexcept { return context_; }

private:
    OSSL_LIB_CTX* context_ = nullptr;
    OSSL_LIB_CTX* previous_ = nullptr;
};

} // namespace movra::zuv::enclave
