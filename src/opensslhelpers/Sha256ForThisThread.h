// The SHA-256 implementation of the OpenSSL library context a thread runs with. An algorithm object
// fetched from a context must not be used once that context is freed, so the one kept for the
// process comes from OpenSSL's global default context, which lives until OpenSSL is cleaned up;
// under any other context (a host may run the library under contexts of its own and free them)
// the algorithm is fetched from that context for the one use.
#pragma once

#include "opensslhelpers/OpensslTypes.h"

namespace movra::zuv::openssl {

// The SHA-256 implementation of the thread's current default library context, for one use.
class Sha256ForThisThread {
public:
    Sha256ForThisThread() noexcept;

    // The algorithm; null when the context offers none.
    const EVP_MD* get() const noexcept { return algorithm_; }

private:
    const EVP_MD* algorithm_ = nullptr;
    EvpMdPtr fetchedForThisUse_;
};

} // namespace movra::zuv::openssl
