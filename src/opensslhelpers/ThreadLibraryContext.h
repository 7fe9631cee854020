// The OpenSSL library context a thread runs with, and the SHA-256 implementation fetched from it.
// An algorithm object fetched from a context must not be used once that context is freed, so the
// SHA-256 in use always comes from the thread's current default context: the one installed with
// that context, one fetched from OpenSSL's global default context (which lives until OpenSSL is
// cleaned up), or one fetched for a single use.
#pragma once

#include "opensslhelpers/OpensslTypes.h"

namespace movra::zuv::openssl {

// Makes a context this thread's default, with the SHA-256 fetched from it, until the scope ends.
// Both must outlive the scope; the caller owns them.
class ThreadLibraryContext {
public:
    // When OpenSSL refuses the switch the thread keeps its default and installed() is false.
    ThreadLibraryContext(OSSL_LIB_CTX* context, const EVP_MD* sha256) noexcept;
    // Restores the thread's previous default and its SHA-256.
    ~ThreadLibraryContext();
    ThreadLibraryContext(const ThreadLibraryContext&) = delete;
    ThreadLibraryContext& operator=(const ThreadLibraryContext&) = delete;

    // Whether the context is this thread's default for the scope.
    bool installed() const noexcept { return previousContext_ != nullptr; }

private:
    OSSL_LIB_CTX* previousContext_ = nullptr;
    OSSL_LIB_CTX* previousInstalledContext_ = nullptr;
    const EVP_MD* previousSha256_ = nullptr;
};

// The SHA-256 implementation of the thread's current default library context, for one use.
class Sha256ForThisThread {
public:
    Sha256ForThisThread() noexcept;

    // The algorithm; null when none could be fetched.
    const EVP_MD* get() const noexcept { return algorithm_; }

private:
    const EVP_MD* algorithm_ = nullptr;
    EvpMdPtr fetchedForThisUse_;
};

} // namespace movra::zuv::openssl
