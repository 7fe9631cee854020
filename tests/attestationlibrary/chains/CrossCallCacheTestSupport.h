// What the cross-call cache's checks share: digests spread over the shards as SHA-256 digests
// are, a text hash under which every text collides, and values kept by their text.
#pragma once

#include "attestationparsers/CrossCallCache.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace movra::zuv::tolm::parser::cachetest {

inline constexpr uint32_t NOT_FOUND = 0xFFFFFFFF;

// A PEM-shaped text that the checks keep and change.
inline const std::string CRL_TEXT =
    "-----BEGIN X509 CRL-----\nMIIBKjCB0QIBATAKBggqhkjOPQQDAjBx\n-----END X509 CRL-----";

// Spread over the shards as SHA-256 digests are: the first byte varies with the number.
inline CrossCallCache::Digest digestNumber(uint32_t number)
{
    CrossCallCache::Digest digest{};
    for (size_t index = 0; index < digest.size(); ++index) {
        digest[index] = static_cast<uint8_t>((number * 2654435761u) >> ((index % 4) * 8));
    }
    digest[31] = static_cast<uint8_t>(number);
    digest[30] = static_cast<uint8_t>(number >> 8);
    digest[29] = static_cast<uint8_t>(number >> 16);
    return digest;
}

// Every text collides with every other: all of them in one shard, under one hash.
inline uint64_t everyTextCollides(std::string_view)
{
    return 7;
}

// A value kept by its text holds the text it is compared with.
struct TextValue {
    std::string text;
    uint32_t number;
};

inline void keepText(CrossCallCache& cache, size_t kind, std::string_view text, uint32_t number,
                     CrossCallCache::Front* front = nullptr)
{
    auto value = std::make_shared<const TextValue>(TextValue{std::string(text), number});
    const std::string_view held = value->text;
    cache.keepByText(kind, cache.textHashOf(held), held, std::move(value), 0, front);
}

inline uint32_t numberFoundByText(CrossCallCache& cache, size_t kind, std::string_view text,
                                  CrossCallCache::Front* front = nullptr)
{
    const std::shared_ptr<const void> found = cache.findByText(kind, cache.textHashOf(text), text, front);
    return found ? static_cast<const TextValue*>(found.get())->number : NOT_FOUND;
}

} // namespace movra::zuv::tolm::parser::cachetest
