#include "attestationparsers/CrossCallCache.h"

// xxHash compiled into this file, so that its hash is inlined here.
#define XXH_INLINE_ALL
#include <xxhash.h>

#include <functional>
#include <iterator>
#include <mutex>
#include <thread>
#include <utility>

namespace movra::zuv::tolm::parser {

// Each shard holds its share of both bounds, so the whole never holds more than the limits.
CrossCallCache::CrossCallCache(Limits limits, const TextHashKey& textHashKey) noexcept
    : limits_(limits), textHashKey_(textHashKey), shardEntries_(limits.maxEntries / SHARD_COUNT),
      shardBytes_(limits.maxBytes / SHARD_COUNT)
{
    static_assert(sizeof(TextHashKey) >= XXH3_SECRET_SIZE_MIN);
}

CrossCallCache::CrossCallCache(Limits limits, TextHashFunction textHashForTests) noexcept
    : limits_(limits), textHashForTests_(textHashForTests), shardEntries_(limits.maxEntries / SHARD_COUNT),
      shardBytes_(limits.maxBytes / SHARD_COUNT)
{
}

CrossCallCache::~CrossCallCache() = default;

CrossCallCache::Counts& CrossCallCache::countsOfThisThread() noexcept
{
    return counts_[std::hash<std::thread::id>{}(std::this_thread::get_id()) % COUNT_SLOTS];
}

// Under the shared lock: a hit writes nothing but its flag, and that only when it is clear.
std::shared_ptr<const void> CrossCallCache::find(size_t kind, const Digest& digest)
{
    Shard& shard = shardOf(digest);
    std::shared_ptr<const void> value;
    {
        const std::shared_lock lock(shard.mutex);
        const auto found = shard.index.find(Key{kind, digest});
        if (found != shard.index.end()) {
            Entry& entry = *found->second;
            if (!entry.used.load(std::memory_order_relaxed)) {
                entry.used.store(true, std::memory_order_relaxed);
            }
            value = entry.value;
        }
    }
    countFind(value != nullptr);
    return value;
}

void CrossCallCache::countFind(bool hit) noexcept
{
    Counts& counts = countsOfThisThread();
    (hit ? counts.hits : counts.misses).fetch_add(1, std::memory_order_relaxed);
}

uint64_t CrossCallCache::textHashOf(std::string_view text) const noexcept
{
    if (textHashForTests_ != nullptr) {
        return textHashForTests_(text);
    }
    return XXH3_64bits_withSecret(text.data(), text.size(), textHashKey_.data(), textHashKey_.size());
}

// As find: the shared lock, and the flag written only when it is clear. Every entry of the key is
// compared, so a text that collides with another is found beside it.
std::shared_ptr<const void> CrossCallCache::findByText(size_t kind, uint64_t hash, std::string_view text)
{
    Shard& shard = shardOfText(hash);
    std::shared_ptr<const void> value;
    {
        const std::shared_lock lock(shard.mutex);
        auto [candidate, end] = shard.textIndex.equal_range(TextKey{kind, hash, text.size()});
        for (; candidate != end; ++candidate) {
            Entry& entry = *candidate->second;
            if (entry.text == text) {
                if (!entry.used.load(std::memory_order_relaxed)) {
                    entry.used.store(true, std::memory_order_relaxed);
                }
                value = entry.value;
                break;
            }
        }
    }
    countFind(value != nullptr);
    return value;
}

void CrossCallCache::keepByText(size_t kind, uint64_t hash, std::string_view text, std::shared_ptr<const void> value,
                                size_t bytes)
{
    const size_t counted = bytes + ENTRY_OVERHEAD;
    if (!value || shardEntries_ == 0 || counted > shardBytes_) {
        return;
    }
    Shard& shard = shardOfText(hash);
    std::list<Entry> leaving;
    {
        const std::unique_lock lock(shard.mutex);
        const TextKey key{kind, hash, text.size()};
        auto [candidate, end] = shard.textIndex.equal_range(key);
        for (; candidate != end; ++candidate) {
            if (candidate->second->text == text) {
                return;
            }
        }
        evictDownTo(shard, shardEntries_ - 1, shardBytes_ - counted, leaving);
        shard.order.emplace_front(key, text, std::move(value), counted);
        try {
            shard.textIndex.emplace(key, shard.order.begin());
        } catch (...) {
            shard.order.pop_front();
            throw;
        }
        shard.bytes += counted;
    }
}

void CrossCallCache::keep(size_t kind, const Digest& digest, std::shared_ptr<const void> value, size_t bytes)
{
    const size_t counted = bytes + ENTRY_OVERHEAD;
    if (!value || shardEntries_ == 0 || counted > shardBytes_) {
        return;
    }
    Shard& shard = shardOf(digest);
    // The values that leave are released after the lock, so that no destructor runs under it.
    std::list<Entry> leaving;
    {
        const std::unique_lock lock(shard.mutex);
        const Key key{kind, digest};
        if (shard.index.contains(key)) {
            return;
        }
        evictDownTo(shard, shardEntries_ - 1, shardBytes_ - counted, leaving);
        shard.order.emplace_front(key, std::move(value), counted);
        try {
            shard.index.emplace(key, shard.order.begin());
        } catch (...) {
            shard.order.pop_front();
            throw;
        }
        shard.bytes += counted;
    }
}

// Second chance: each pass over an entry whose flag is set clears it, so that the loop ends after
// at most one round of the shard beyond the entries that leave.
void CrossCallCache::evictDownTo(Shard& shard, size_t entries, size_t bytes, std::list<Entry>& leaving)
{
    while (!shard.order.empty() && (shard.order.size() > entries || shard.bytes > bytes)) {
        const auto oldest = std::prev(shard.order.end());
        if (oldest->used.load(std::memory_order_relaxed)) {
            oldest->used.store(false, std::memory_order_relaxed);
            shard.order.splice(shard.order.begin(), shard.order, oldest);
            continue;
        }
        shard.bytes -= oldest->bytes;
        if (oldest->byText) {
            auto [candidate, end] = shard.textIndex.equal_range(oldest->textKey);
            while (candidate != end && candidate->second != oldest) {
                ++candidate;
            }
            if (candidate != end) {
                shard.textIndex.erase(candidate);
            }
        } else {
            shard.index.erase(oldest->key);
        }
        leaving.splice(leaving.end(), shard.order, oldest);
        evictions_.fetch_add(1, std::memory_order_relaxed);
    }
}

CrossCallCache::Stats CrossCallCache::stats() const
{
    Stats stats;
    for (const Shard& shard : shards_) {
        const std::shared_lock lock(shard.mutex);
        stats.entries += shard.order.size();
        stats.bytes += shard.bytes;
    }
    for (const Counts& counts : counts_) {
        stats.hits += counts.hits.load(std::memory_order_relaxed);
        stats.misses += counts.misses.load(std::memory_order_relaxed);
    }
    stats.evictions = evictions_.load(std::memory_order_relaxed);
    return stats;
}

void CrossCallCache::clear()
{
    for (Shard& shard : shards_) {
        std::list<Entry> leaving;
        const std::unique_lock lock(shard.mutex);
        shard.index.clear();
        shard.textIndex.clear();
        leaving.swap(shard.order);
        shard.bytes = 0;
    }
}

} // namespace movra::zuv::tolm::parser
