#include "enclave/trusted/CallLibraryContext.h"

#include "opensslhelpers/OpensslTypes.h"

#include <openssl/err.h>

#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace movra::zuv::enclave {

// A context of the pool and the SHA-256 fetched from it; the algorithm is released first.
struct CallLibraryContext::Pooled {
    openssl::LibraryContextPtr context;
    openssl::EvpMdPtr sha256;
};

namespace {

using Pooled = CallLibraryContext::Pooled;

// The contexts of all calls: each is either held by one running call or idle.
class LibraryContextPool {
public:
    // An idle context, or a new one; null when none can be made.
    Pooled* take() noexcept
    {
        const std::lock_guard lock(mutex_);
        if (!idle_.empty()) {
            Pooled* const pooled = idle_.back();
            idle_.pop_back();
            return pooled;
        }
        // A failed creation leaves the thread's error queue as it was.
        ERR_set_mark();
        openssl::LibraryContextPtr context(OSSL_LIB_CTX_new());
        openssl::EvpMdPtr sha256(context ? EVP_MD_fetch(context.get(), "SHA256", nullptr) : nullptr);
        ERR_pop_to_mark();
        if (!sha256) {
            return nullptr;
        }
        try {
            // Room for every context to be idle at once, so that giving one back never allocates.
            idle_.reserve(owned_.size() + 1);
            owned_.push_back(std::make_unique<Pooled>(Pooled{std::move(context), std::move(sha256)}));
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
        return owned_.back().get();
    }

    // Makes a context taken before idle again.
    void giveBack(Pooled* pooled) noexcept
    {
        const std::lock_guard lock(mutex_);
        idle_.push_back(pooled);
    }

private:
    std::mutex mutex_;
    std::vector<std::unique_ptr<Pooled>> owned_;
    std::vector<Pooled*> idle_;
};

LibraryContextPool& pool()
{
    static LibraryContextPool contexts;
    return contexts;
}

} // namespace

CallLibraryContext::CallLibraryContext() noexcept : pooled_(pool().take())
{
    if (pooled_ == nullptr) {
        return;
    }
    installed_.emplace(pooled_->context.get(), pooled_->sha256.get());
    if (!installed_->installed()) {
        installed_.reset();
        pool().giveBack(pooled_);
        pooled_ = nullptr;
    }
}

CallLibraryContext::~CallLibraryContext()
{
    if (pooled_ == nullptr) {
        return;
    }
    installed_.reset();
    pool().giveBack(pooled_);
}

OSSL_LIB_CTX* CallLibraryContext::held() const noexcept
{
    return pooled_ != nullptr ? pooled_->context.get() : nullptr;
}

} // namespace movra::zuv::enclave
