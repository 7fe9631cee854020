#include "enclave/trusted/ImageVerifyCache.h"

#include <memory>

namespace movra::zuv::enclave {

tolm::parser::CrossCallCache* imageVerifyCache() noexcept
{
    static const std::unique_ptr<tolm::parser::CrossCallCache> cache =
        std::make_unique<tolm::parser::CrossCallCache>(tolm::parser::CrossCallCache::DEFAULT_LIMITS);
    return cache.get();
}

} // namespace movra::zuv::enclave
