/*
 * Keeps answers by chain digest in up to 16 independently locked shards, each a recency list with
 * a hash index into it. The digest's last byte picks the shard and its first bytes the hash
 * bucket. find() and remember() both move a chain to the front of its shard's list, and remember()
 * drops the one at the back when the shard overflows.
 */
#include "PlatformCache.h"

#include <algorithm>
#include <cstring>

namespace movra::zuv::verifyd {

namespace {

constexpr size_t MAX_SHARDS = 16;

// A SHA-256 digest is already uniform: its first bytes serve as the hash.
struct DigestHash {
    size_t operator()(const ChainDigest& digest) const noexcept
    {
        size_t hash = 0;
        std::memcpy(&hash, digest.data(), sizeof hash);
        return hash;
    }
};

} // namespace

// order and index hold the same chains whenever the mutex is free. The index can store list
// iterators because moving or adding list nodes leaves them valid.
struct PlatformCache::Shard {
    struct Entry {
        ChainDigest chain;
        host::FmspcAndCaType platform;
    };

    explicit Shard(size_t entries) : capacity(entries) { index.reserve(entries); }

    const size_t capacity;
    std::mutex mutex;
    std::list<Entry> order; // most recently used first
    std::unordered_map<ChainDigest, std::list<Entry>::iterator, DigestHash> index;
};

PlatformCache::PlatformCache(size_t entries) : capacity_(entries)
{
    // The shards' capacities add up to `entries` exactly, so that the bound is the whole cache's.
    const size_t shardCount = std::min(entries, MAX_SHARDS);
    for (size_t i = 0; i < shardCount; ++i) {
        // For 100 entries, 100 / 16 is 6 with 4 left over, so four shards hold 7 and twelve hold
        // 6. For 0 entries the loop does not run, which also avoids dividing by zero.
        shards_.push_back(std::make_unique<Shard>(entries / shardCount + (i < entries % shardCount ? 1 : 0)));
    }
}

PlatformCache::~PlatformCache() = default;

PlatformCache::Shard* PlatformCache::shardOf(const ChainDigest& chain) const noexcept
{
    // The last byte, independent of the bytes the shard's hash table uses.
    return shards_.empty() ? nullptr : shards_[chain.back() % shards_.size()].get();
}

std::optional<host::FmspcAndCaType> PlatformCache::find(const ChainDigest& chain)
{
    Shard* shard = shardOf(chain);
    if (shard == nullptr) {
        return std::nullopt;
    }
    const std::lock_guard lock(shard->mutex);
    const auto found = shard->index.find(chain);
    if (found == shard->index.end()) {
        return std::nullopt;
    }
    // Relinks the node without copying it, so found->second still points at the entry read below.
    shard->order.splice(shard->order.begin(), shard->order, found->second);
    return found->second->platform;
}

void PlatformCache::remember(const ChainDigest& chain, const host::FmspcAndCaType& platform)
{
    Shard* shard = shardOf(chain);
    if (shard == nullptr) {
        return;
    }
    const std::lock_guard lock(shard->mutex);
    // Two threads can miss on the same chain and both bring an answer; the second updates the
    // entry here instead of listing the chain twice.
    if (const auto found = shard->index.find(chain); found != shard->index.end()) {
        found->second->platform = platform;
        shard->order.splice(shard->order.begin(), shard->order, found->second);
        return;
    }
    shard->order.push_front(Shard::Entry{chain, platform});
    // If the index cannot grow, the list entry is taken back so that both still agree.
    try {
        shard->index.emplace(chain, shard->order.begin());
    } catch (...) {
        shard->order.pop_front();
        throw;
    }
    // A shard's capacity is at least 1, so the entry at the back is not the one just added. The
    // index goes first, since its key is read from that entry.
    if (shard->order.size() > shard->capacity) {
        shard->index.erase(shard->order.back().chain);
        shard->order.pop_back();
    }
}

size_t PlatformCache::size() const
{
    // Shards are locked one after another, so under concurrent use the total is not a snapshot of
    // one moment.
    size_t total = 0;
    for (const auto& shard : shards_) {
        const std::lock_guard lock(shard->mutex);
        total += shard->order.size();
    }
    return total;
}

} // namespace movra::zuv::verifyd
