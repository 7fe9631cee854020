#include "enclave/trusted/CallLibraryContext.h"

#include "opensslhelpers/OpensslTypes.h"

#include <openssl/err.h>

#include <mutex>
#include <new>
#include <vector>

namespace movra::zuv::enclave {

namespace {

// The contexts of all calls: each is either held by one running call or idle.
class LibraryContextPool {
public:
    // An idle context, or a new one; null when none can be made.
    OSSL_LIB_CTX* take() noexcept
    {
        const std::lock_guard lock(mutex_);
        if (!idle_.empty()) {
            OSSL_LIB_CTX* const context = idle_.back();
            idle_.pop_back();
            return context;
        }
        // A failed creation leaves the thread's error queue as it was.
        ERR_set_mark();
        openssl::LibraryContextPtr created(OSSL_LIB_CTX_new());
        ERR_pop_to_mark();
        if (!created) {
            return nullptr;
        }
        try {
            // Room for every context to be idle at once, so that giving one back never allocates.
            idle_.reserve(owned_.size() + 1);
            owned_.push_back(std::move(created));
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
        return owned_.back().get();
    }

    // Makes a context taken before idle again.
    void giveBack(OSSL_LIB_CTX* context) noexcept
    {
        const std::lock_guard lock(mutex_);
        idle_.push_back(context);
    }

private:
    std::mutex mutex_;
    std::vector<openssl::LibraryContextPtr> owned_;
    std::vector<OSSL_LIB_CTX*> idle_;
};

LibraryContextPool& pool()
{
    static LibraryContextPool contexts;
    return contexts;
}

} // namespace

CallLibraryContext::CallLibraryContext() noexcept : context_(pool().take())
{
    if (context_ == nullptr) {
        return;
    }
    previous_ = OSSL_LIB_CTX_set0_default(context_);
    if (previous_ == nullptr) {
        pool().giveBack(context_);
        context_ = nullptr;
    }
}

CallLibraryContext::~CallLibraryContext()
{
    if (context_ == nullptr) {
        return;
    }
    OSSL_LIB_CTX_set0_default(previous_);
    pool().giveBack(context_);
}

} // namespace movra::zuv::enclave
