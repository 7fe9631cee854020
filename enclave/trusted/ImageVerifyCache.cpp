#include "enclave/trusted/ImageVerifyCache.h"

#include "runtime/ImageSettings.h"
#include "zuv/JarnTypes.h"

#include <openssl/err.h>
#include <openssl/rand.h>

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
        // The secret of the hash that finds kept values by their text, drawn here from the
        // enclave's randomness so that no one outside can choose texts that collide in it; without
        // randomness the image verifies without the cache, as a stateless verifier does.
        tolm::parser::CrossCallCache::TextHashKey textHashKey{};
        if (RAND_bytes(textHashKey.data(), static_cast<int>(textHashKey.size())) != 1) {
            ERR_clear_error();
            return nullptr;
        }
        return std::make_unique<tolm::parser::CrossCallCache>(*limits, textHashKey);
    }();
    return cache.get();
}

} // namespace movra::zuv::enclave
