#include "opensslhelpers/ThreadLibraryContext.h"

namespace movra::zuv::openssl {

namespace {

// The context a ThreadLibraryContext made this thread's default, and its SHA-256.
struct InstalledContext {
    OSSL_LIB_CTX* context = nullptr;
    const EVP_MD* sha256 = nullptr;
};

thread_local InstalledContext installedOnThisThread;

// Passing null leaves the thread's default as it is and returns it.
OSSL_LIB_CTX* currentDefaultContext() noexcept
{
    return OSSL_LIB_CTX_set0_default(nullptr);
}

// Fetched once per process; fetching for every use is measurable work in a verify call.
const EVP_MD* globalDefaultSha256() noexcept
{
    static const EvpMdPtr algorithm(EVP_MD_fetch(OSSL_LIB_CTX_get0_global_default(), "SHA256", nullptr));
    return algorithm.get();
}

} // namespace

ThreadLibraryContext::ThreadLibraryContext(OSSL_LIB_CTX* context, const EVP_MD* sha256) noexcept
{
    if (context == nullptr || sha256 == nullptr) {
        return;
    }
    previousContext_ = OSSL_LIB_CTX_set0_default(context);
    if (previousContext_ == nullptr) {
        return;
    }
    previousInstalledContext_ = installedOnThisThread.context;
    previousSha256_ = installedOnThisThread.sha256;
    installedOnThisThread = {context, sha256};
}

ThreadLibraryContext::~ThreadLibraryContext()
{
    if (!installed()) {
        return;
    }
    installedOnThisThread = {previousInstalledContext_, previousSha256_};
    OSSL_LIB_CTX_set0_default(previousContext_);
}

Sha256ForThisThread::Sha256ForThisThread() noexcept
{
    OSSL_LIB_CTX* const current = currentDefaultContext();
    if (current != nullptr && current == installedOnThisThread.context) {
        algorithm_ = installedOnThisThread.sha256;
    } else if (current != nullptr && current == OSSL_LIB_CTX_get0_global_default()) {
        algorithm_ = globalDefaultSha256();
    } else {
        // A default that this code did not install: nothing fetched from it may be kept.
        fetchedForThisUse_.reset(EVP_MD_fetch(current, "SHA256", nullptr));
        algorithm_ = fetchedForThisUse_.get();
    }
}

} // namespace movra::zuv::openssl
