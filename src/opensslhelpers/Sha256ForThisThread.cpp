#include "opensslhelpers/Sha256ForThisThread.h"

namespace movra::zuv::openssl {

namespace {

// Fetched once per process; fetching for every use is measurable work in a verify call.
const EVP_MD* globalDefaultSha256() noexcept
{
    static const EvpMdPtr algorithm(EVP_MD_fetch(OSSL_LIB_CTX_get0_global_default(), "SHA256", nullptr));
    return algorithm.get();
}

} // namespace

Sha256ForThisThread::Sha256ForThisThread() noexcept
{
    // Given null, OSSL_LIB_CTX_set0_default leaves the thread's default as it is and returns it.
    OSSL_LIB_CTX* const current = OSSL_LIB_CTX_set0_default(nullptr);
    if (current != nullptr && current == OSSL_LIB_CTX_get0_global_default()) {
        algorithm_ = globalDefaultSha256();
        return;
    }
    fetchedForThisUse_.reset(EVP_MD_fetch(current, "SHA256", nullptr));
    algorithm_ = fetchedForThisUse_.get();
}

} // namespace movra::zuv::openssl
