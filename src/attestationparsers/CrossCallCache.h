#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <list>
#include <memory>
#include <shared_mutex>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace movra::zuv::tolm::parser {

// What verify calls have decoded or checked, kept from one call to the next, so that the
// collateral of a platform met again (the same PCK chain, CRLs, TCB information, QE identity and
// issuer chains, byte for byte) is neither decoded nor checked again. A call reaches it only
// through its VerifyCallCache, which adds what the call decodes and what passes.
//
// What it holds depends on the bytes alone: decoded values under the SHA-256 digest of the bytes
// they were decoded from, or under the text they were decoded from itself (below), and signature
// checks that passed under the digest of the key, the signature and the signed bytes (or the
// digest of the text they were taken from and which part of it they are, see SignedPartOf).
// Nothing that depends on a check date is kept (validity, freshness, revocation, TCB level and
// identity matching are computed in each call from the kept values), and nothing that failed.
//
// A value kept by its text (the collateral's documents, CRLs and certificates, tens of kilobytes
// that a call would otherwise hash with SHA-256 just to find what was kept) is found by a keyed
// 64-bit hash of the text and its length, and then by comparing the text in full with the copy the
// value keeps: a collision of the hash is a miss, never another text's value. Texts with the same
// hash and length are entries side by side, so no text holds a slot against another. The hash is
// XXH3 under a secret of 192 bytes drawn when the cache is made (from the enclave's randomness),
// so that no one who does not know the secret can choose texts that collide; if one did, it would
// cost each find one comparison per colliding entry, within the shard's bound, and nothing else.
//
// Bounded: at most maxEntries values and maxBytes of their estimated footprint. Safe under
// concurrent calls, and read-mostly: the entries are spread by their digest (or their text's hash)
// over shards, each with a shared mutex of its own, so that finding a value takes the shard's lock
// shared and calls that find the same values at once never wait for one another; only keeping a
// value (and eviction with it) takes a shard's lock exclusively. A value, once kept, is immutable
// and shared by every call that finds it.
//
// Eviction is least recently used in approximation (second chance, or CLOCK): each entry has a
// flag that a find sets, with no write when it is set already, so that hits on an entry already
// marked write nothing to it. A shard evicts from the oldest kept end: an entry whose flag is set
// has it cleared and goes back to the newest end, the first whose flag is clear leaves. So an
// entry not found since eviction last passed it goes before one that was; among either kind the
// oldest kept goes first, not the one found longest ago.
//
// In front of the shards stand a few fronts (FRONT_COUNT), each claimed by one call at a time, so
// that a call whose values an earlier call on its front found writes nothing that another thread
// writes: no shard lock, no count of a value every thread shares. A front holds what its calls
// found or kept, each value under a control block of the front's own that holds the shared value,
// so copies of it that the call makes count only there, and a value held by a front or a call
// stays right after the shards evicted it (it depends on its bytes alone, a passed check is a
// fact). A front finds a text as the shards do: by its kind, hash and length, then the whole text
// compared with the value's copy. A front is trimmed only when its call ends, to at most
// frontLimits() (one shard's share of each bound, at most FRONT_LIMITS), the entries its last call
// did not use first, oldest first; during a call it may hold beyond that what the call found. So
// the cache as a whole holds at most its limits plus FRONT_COUNT times the front's limits, and
// what the calls in progress found. A find through a front does not mark the shard's entry again,
// so a value used only through fronts may leave the shards first; it is then decoded and kept
// again once the fronts let it go.
class CrossCallCache {
public:
    using Digest = std::array<uint8_t, 32>;
    // The secret of the hash that finds values by their text.
    using TextHashKey = std::array<uint8_t, 192>;
    // A hash of the text in place of the keyed one, for tests that make texts collide.
    using TextHashFunction = uint64_t (*)(std::string_view text);

    // Both bounds are shared evenly by the shards (16), so the whole never holds more than them;
    // each shard keeps at most its share, so a bound below 16 entries keeps nothing.
    struct Limits {
        size_t maxEntries;
        size_t maxBytes;
    };
    // The bound of an enclave image that is not given one at load: room for the collateral of a
    // few hundred platforms.
    static constexpr Limits DEFAULT_LIMITS{16'384, 64u * 1024 * 1024};

    // The fronts, one for each call that runs at a time up to this count; calls beyond it find in
    // the shards alone.
    static constexpr size_t FRONT_COUNT = 16;
    // The most a front holds between calls, whatever the cache's limits.
    static constexpr Limits FRONT_LIMITS{256, 2u * 1024 * 1024};

    struct Stats {
        size_t entries = 0;
        size_t bytes = 0;
        // What the fronts held when their last calls ended (each counted as in the shards).
        size_t frontEntries = 0;
        size_t frontBytes = 0;
        uint64_t hits = 0;
        uint64_t misses = 0;
        uint64_t evictions = 0;
    };

    CrossCallCache(Limits limits, const TextHashKey& textHashKey) noexcept;
    // For tests only: texts are found by the given hash instead of the keyed one.
    CrossCallCache(Limits limits, TextHashFunction textHashForTests) noexcept;
    ~CrossCallCache();
    CrossCallCache(const CrossCallCache&) = delete;
    CrossCallCache& operator=(const CrossCallCache&) = delete;

    // The limits it was made with.
    Limits limits() const noexcept { return limits_; }
    // What a front holds at most between calls.
    Limits frontLimits() const noexcept { return frontLimits_; }

    // A front of the cache, claimed by one call (see above).
    class Front;
    // A front that no other call holds, for the call that asks until it releases it; null when
    // every front is held. Each thread first tries the front its id falls on, so that a thread
    // finds in the front what its previous calls found.
    Front* claimFront() noexcept;
    // Trims the front to its limits and lets other calls claim it.
    void releaseFront(Front* front) noexcept;
    // The value of the kind the front holds under the digest, or under exactly the text, or null;
    // the shards are not looked at. What the front holds stays until its call releases it, so the
    // call may use it without a copy of the pointer.
    const void* findInFront(Front& front, size_t kind, const Digest& digest) noexcept;
    const std::shared_ptr<const void>* findInFrontByText(Front& front, size_t kind, uint64_t hash,
                                                         std::string_view text) noexcept;

    // The value of the kind kept under the digest, now marked as used, or null. Given a front the
    // call holds, it is found there first, and one found in the shards is held there, under the
    // front's control block.
    std::shared_ptr<const void> find(size_t kind, const Digest& digest, Front* front = nullptr);

    // Keeps the value of the kind under the digest, counted as `bytes`; a value kept before under
    // the same kind and digest stays. Entries of the shard go, in the order above, until both
    // bounds hold; a value larger than a shard's share of the byte budget is not kept.
    // Given a front the call holds, the front holds the value too.
    void keep(size_t kind, const Digest& digest, std::shared_ptr<const void> value, size_t bytes,
              Front* front = nullptr);

    // The hash under which the text's value is found and kept.
    uint64_t textHashOf(std::string_view text) const noexcept;

    // The value of the kind kept under exactly this text, whose hash textHashOf gave, now marked
    // as used, or null. A front as for find.
    std::shared_ptr<const void> findByText(size_t kind, uint64_t hash, std::string_view text, Front* front = nullptr);

    // Keeps the value of the kind under the text, whose hash textHashOf gave, counted as `bytes`.
    // The text must be a copy that the value holds (it is compared with later texts as long as the
    // entry is kept). A value kept before under the same kind and text stays; one under another
    // text of the same hash stays beside it. Eviction and a front as for keep.
    void keepByText(size_t kind, uint64_t hash, std::string_view text, std::shared_ptr<const void> value, size_t bytes,
                    Front* front = nullptr);

    // The entries and bytes held now, and the counts of hits, misses and evictions so far.
    Stats stats() const;

    // Every entry of the shards released (the counts stay); the fronts keep theirs.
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
    struct TextKey {
        size_t kind;
        uint64_t hash;
        size_t length;
        bool operator==(const TextKey&) const = default;
    };
    struct TextKeyHash {
        size_t operator()(const TextKey& key) const noexcept { return key.hash ^ (key.kind * 0x9E3779B97F4A7C15ull); }
    };
    struct Entry {
        Entry(const Key& entryKey, std::shared_ptr<const void> entryValue, size_t entryBytes) noexcept
            : key(entryKey), value(std::move(entryValue)), bytes(entryBytes)
        {
        }
        Entry(const TextKey& entryKey, std::string_view entryText, std::shared_ptr<const void> entryValue,
              size_t entryBytes) noexcept
            : key{}, textKey(entryKey), text(entryText), byText(true), value(std::move(entryValue)), bytes(entryBytes)
        {
        }
        // The key of an entry kept by digest.
        Key key;
        // The key and the text (held by the value) of an entry kept by text.
        TextKey textKey{};
        std::string_view text;
        bool byText = false;
        std::shared_ptr<const void> value;
        size_t bytes;
        // Set by a find, cleared by eviction passing over the entry.
        std::atomic<bool> used{false};
    };
    struct Shard {
        mutable std::shared_mutex mutex;
        // Newest kept (or given its second chance) first.
        std::list<Entry> order;
        std::unordered_map<Key, std::list<Entry>::iterator, KeyHash> index;
        // Entries kept by text; several texts may share a key.
        std::unordered_multimap<TextKey, std::list<Entry>::iterator, TextKeyHash> textIndex;
        size_t bytes = 0;
    };
    // The hit and miss counts, spread over lines of their own so that threads counting at once do
    // not write to one line; each thread counts in the slot its id falls in.
    struct alignas(64) Counts {
        std::atomic<uint64_t> hits{0};
        std::atomic<uint64_t> misses{0};
    };
    static constexpr size_t COUNT_SLOTS = 32;

    // What a shard's entry gives a front: the value, its count and, kept by text, its text.
    struct Found {
        std::shared_ptr<const void> value;
        size_t bytes = 0;
        std::string_view text;
    };
    Found findInShards(size_t kind, const Digest& digest);
    Found findInShardsByText(size_t kind, uint64_t hash, std::string_view text);
    // The value held by the front under its own control block, or the value itself when the
    // front cannot hold it.
    static std::shared_ptr<const void> holdInFront(Front& front, const Key* key, const TextKey* textKey,
                                                   std::string_view text, std::shared_ptr<const void> value,
                                                   size_t bytes) noexcept;
    void trim(Front& front) noexcept;

    Shard& shardOf(const Digest& digest) noexcept { return shards_[digest[0] % SHARD_COUNT]; }
    Shard& shardOfText(uint64_t hash) noexcept { return shards_[(hash >> 56) % SHARD_COUNT]; }
    void countFind(bool hit) noexcept;
    Counts& countsOfThisThread() noexcept;
    // Moves entries of the shard to `leaving`, in the order of eviction, until it holds at most the
    // given counts. Only under the shard's exclusive lock.
    void evictDownTo(Shard& shard, size_t entries, size_t bytes, std::list<Entry>& leaving);

public:
    // Lines of its own, so that claiming and using a front writes no line another front uses.
    class alignas(64) Front {
        friend class CrossCallCache;
        struct Entry {
            Key key{};
            TextKey textKey{};
            std::string_view text;
            bool byText = false;
            std::shared_ptr<const void> value;
            size_t bytes = 0;
            // The number of the last call that found or kept it.
            uint64_t lastCall = 0;
        };
        std::atomic<bool> claimed{false};
        // Written by the call that holds the front alone; read by stats.
        std::atomic<uint64_t> hits{0};
        std::atomic<size_t> heldEntries{0};
        std::atomic<size_t> heldBytes{0};
        uint64_t call = 0;
        size_t bytes = 0;
        // Newest first.
        std::list<Entry> order;
        std::unordered_map<Key, std::list<Entry>::iterator, KeyHash> index;
        std::unordered_multimap<TextKey, std::list<Entry>::iterator, TextKeyHash> textIndex;
    };

private:
    Limits limits_;
    Limits frontLimits_;
    TextHashKey textHashKey_{};
    TextHashFunction textHashForTests_ = nullptr;
    size_t shardEntries_;
    size_t shardBytes_;
    std::array<Shard, SHARD_COUNT> shards_;
    std::array<Counts, COUNT_SLOTS> counts_;
    std::atomic<uint64_t> evictions_{0};
    std::array<Front, FRONT_COUNT> fronts_;
};

} // namespace movra::zuv::tolm::parser
