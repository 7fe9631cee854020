#include "enclave/trusted/ImageVerifyCache.h"

#include "runtime/ImageSettings.h"
#include "zuv/JarnTypes.h"

#include <cstring>
#include <memory>
#include <optional>

namespace movra::zuv::enclave {

namespace {

// The bounds the image was loaded with, or nothing when it was loaded with the cache off or with
// settings it does not know (a stateless verifier is always a correct one).
std::optional<tolm::parser::CrossCallCache::Limits> loadedLimits() noexcept
{
    const std::span<const uint8_t> settings = runtime::imageSettings();
    tolm::parser::CrossCallCache::Limits limits = tolm::parser::CrossCallCache::DEFAULT_LIMITS;
    if (settings.empty()) {
        return limits;
    }
    JarnVerifySettings given{};
    if (settings.size() != sizeof given) {
        return std::nullopt;
    }
    std::memcpy(&given, settings.data(), sizeof given);
    if (given.version != JARN_VERIFY_SETTINGS_VERSION || given.verifyCache != 1) {
        return std::nullopt;
    }
    if (given.cacheEntries != 0) {
        limits.maxEntries = static_cast<size_t>(given.cacheEntries);
    }
    if (given.cacheBytes != 0) {
        limits.maxBytes = static_cast<size_t>(given.cacheBytes);
    }
    return limits;
}

} // namespace

tolm::parser::CrossCallCache* imageVerifyCache()
{
    // Made at the first verify call, which comes after the start that handed the settings over.
    static const std::unique_ptr<tolm::parser::CrossCallCache> cache =
        []() -> std::unique_ptr<tolm::parser::CrossCallCache> {
        const std::optional<tolm::parser::CrossCallCache::Limits> limits = loadedLimits();
        if (!limits) {
            return nullptr;
        }
        return std::make_unique<tolm::parser::CrossCallCache>(*limits);
    }();
    return cache.get();
}

} // namespace movra::zuv::enclave
