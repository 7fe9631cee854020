#include "attestationparsers/CrossCallCache.h"

#include <iterator>
#include <utility>

namespace movra::zuv::tolm::parser {

// Each shard holds its share of both bounds, so the whole never holds more than the limits.
CrossCallCache::CrossCallCache(Limits limits) noexcept
    : limits_(limits), shardEntries_(limits.maxEntries / SHARD_COUNT), shardBytes_(limits.maxBytes / SHARD_COUNT)
{
}

CrossCallCache::~CrossCallCache() = default;

std::shared_ptr<const void> CrossCallCache::find(size_t kind, const Digest& digest)
{
    Shard& shard = shardOf(digest);
    const std::lock_guard lock(shard.mutex);
    const auto found = shard.index.find(Key{kind, digest});
    if (found == shard.index.end()) {
        misses_.fetch_add(1, std::memory_order_relaxed);
        return nullptr;
    }
    shard.order.splice(shard.order.begin(), shard.order, found->second);
    hits_.fetch_add(1, std::memory_order_relaxed);
    return found->second->value;
}

void CrossCallCache::keep(size_t kind, const Digest& digest, std::shared_ptr<const void> value, size_t bytes)
{
    const size_t counted = bytes + ENTRY_OVERHEAD;
    if (!value || shardEntries_ == 0 || counted > shardBytes_) {
        return;
    }
    Shard& shard = shardOf(digest);
    // The value that leaves is released after the lock, so that no destructor runs under it.
    std::list<Entry> leaving;
    {
        const std::lock_guard lock(shard.mutex);
        const Key key{kind, digest};
        if (shard.index.contains(key)) {
            return;
        }
        evictDownTo(shard, shardEntries_ - 1, shardBytes_ - counted, leaving);
        shard.order.push_front(Entry{key, std::move(value), counted});
        try {
            shard.index.emplace(key, shard.order.begin());
        } catch (...) {
            shard.order.pop_front();
            throw;
        }
        shard.bytes += counted;
    }
}

void CrossCallCache::evictDownTo(Shard& shard, size_t entries, size_t bytes, std::list<Entry>& leaving)
{
    while (!shard.order.empty() && (shard.order.size() > entries || shard.bytes > bytes)) {
        const auto oldest = std::prev(shard.order.end());
        shard.bytes -= oldest->bytes;
        shard.index.erase(oldest->key);
        leaving.splice(leaving.end(), shard.order, oldest);
        evictions_.fetch_add(1, std::memory_order_relaxed);
    }
}

CrossCallCache::Stats CrossCallCache::stats() const
{
    Stats stats;
    for (const Shard& shard : shards_) {
        const std::lock_guard lock(shard.mutex);
        stats.entries += shard.order.size();
        stats.bytes += shard.bytes;
    }
    stats.hits = hits_.load(std::memory_order_relaxed);
    stats.misses = misses_.load(std::memory_order_relaxed);
    stats.evictions = evictions_.load(std::memory_order_relaxed);
    return stats;
}

void CrossCallCache::clear()
{
    for (Shard& shard : shards_) {
        std::list<Entry> leaving;
        const std::lock_guard lock(shard.mutex);
        shard.index.clear();
        leaving.swap(shard.order);
        shard.bytes = 0;
    }
}

} // namespace movra::zuv::tolm::parser
