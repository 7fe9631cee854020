#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace movra::zuv::tolm::parser {

// What verify calls have decoded or checked, kept from one call to the next, so that the
// collateral of a platform met again (the same PCK chain, CRLs, TCB information, QE identity and
// issuer chains, byte for byte) is neither decoded nor checked again. A call reaches it only
// through its VerifyCallCache, which adds what the call decodes and what passes.
//
// What it holds depends on the bytes alone: decoded values under the SHA-256 digest of the bytes
// they were decoded from, and signature checks that passed under the digest of the key, the
// signature and the signed bytes. Nothing that depends on a check date is kept (validity,
// freshness, revocation, TCB level and identity matching are computed in each call from the kept
// values), and nothing that failed.
//
// Bounded: at most maxEntries values and maxBytes of their estimated footprint, the least recently
// used going first. Safe under concurrent calls: the entries are spread by their digest over
// shards, each with a mutex of its own, so that calls meet on a lock only when they touch the same
// shard at the same moment; a value, once kept, is immutable and shared by every call that finds it.
class CrossCallCache {
public:
    using Digest = std::array<uint8_t, 32>;

    // Both bounds are shared evenly by the shards (16), so the whole never holds more than them;
    // each shard keeps at most its share, so a bound below 16 entries keeps nothing.
    struct Limits {
        size_t maxEntries;
        size_t maxBytes;
    };
    // The bound of an enclave image that is not given one at load: room for the collateral of a
    // few hundred platforms.
    static constexpr Limits DEFAULT_LIMITS{16'384, 64u * 1024 * 1024};

    struct Stats {
        size_t entries = 0;
        size_t bytes = 0;
        uint64_t hits = 0;
        uint64_t misses = 0;
        uint64_t evictions = 0;
    };

    explicit CrossCallCache(Limits limits) noexcept;
    ~CrossCallCache();
    CrossCallCache(const CrossCallCache&) = delete;
    CrossCallCache& operator=(const CrossCallCache&) = delete;

    // The limits it was made with.
    Limits limits() const noexcept { return limits_; }

    // The value of the kind kept under the digest, now the most recently used, or null.
    std::shared_ptr<const void> find(size_t kind, const Digest& digest);

    // Keeps the value of the kind under the digest, counted as `bytes`; a value kept before under
    // the same kind and digest stays. Older entries of the shard go until both bounds hold; a value
    // larger than a shard's share of the byte budget is not kept.
    void keep(size_t kind, const Digest& digest, std::shared_ptr<const void> value, size_t bytes);

    // The entries and bytes held now, and the counts of hits, misses and evictions so far.
    Stats stats() const;

    // Every entry released (the counts stay).
    void clear();

    // What an entry costs beside its value: the list node, the index slot and the key.
    static constexpr size_t ENTRY_OVERHEAD = 128;

private:
    static constexpr size_t SHARD_COUNT = 16;

    struct Key {
        size_t kind;
        Digest digest;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        size_t operator()(const Key& key) const noexcept
        {
            // The digest is uniformly distributed: eight of its bytes past the shard's are a hash.
            size_t hash = 0;
            std::memcpy(&hash, key.digest.data() + 8, sizeof hash);
            return hash ^ (key.kind * 0x9E3779B97F4A7C15ull);
        }
    };
    struct Entry {
        Key key;
        std::shared_ptr<const void> value;
        size_t bytes;
    };
    struct Shard {
        mutable std::mutex mutex;
        // Most recently used first.
        std::list<Entry> order;
        std::unordered_map<Key, std::list<Entry>::iterator, KeyHash> index;
        size_t bytes = 0;
    };

    Shard& shardOf(const Digest& digest) noexcept { return shards_[digest[0] % SHARD_COUNT]; }
    // Moves the least recently used entries of the shard to `leaving` until it holds at most the
    // given counts.
    void evictDownTo(Shard& shard, size_t entries, size_t bytes, std::list<Entry>& leaving);

    Limits limits_;
    size_t shardEntries_;
    size_t shardBytes_;
    std::array<Shard, SHARD_COUNT> shards_;
    std::atomic<uint64_t> hits_{0};
    std::atomic<uint64_t> misses_{0};
    std::atomic<uint64_t> evictions_{0};
};

} // namespace movra::zuv::tolm::parser
