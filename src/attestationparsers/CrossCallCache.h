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

    struct Stats {
        size_t entries = 0;
        size_t bytes = 0;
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

    // The value of the kind kept under the digest, now marked as used, or null.
    std::shared_ptr<const void> find(size_t kind, const Digest& digest);

    // Keeps the value of the kind under the digest, counted as `bytes`; a value kept before under
    // the same kind and digest stays. Entries of the shard go, in the order above, until both
    // bounds hold; a value larger than a shard's share of the byte budget is not kept.
    void keep(size_t kind, const Digest& digest, std::shared_ptr<const void> value, size_t bytes);

    // The hash under which the text's value is found and kept.
    uint64_t textHashOf(std::string_view text) const noexcept;

    // The value of the kind kept under exactly this text, whose hash textHashOf gave, now marked
    // as used, or null.
    std::shared_ptr<const void> findByText(size_t kind, uint64_t hash, std::string_view text);

    // Keeps the value of the kind under the text, whose hash textHashOf gave, counted as `bytes`.
    // The text must be a copy that the value holds (it is compared with later texts as long as the
    // entry is kept). A value kept before under the same kind and text stays; one under another
    // text of the same hash stays beside it. Eviction as for keep.
    void keepByText(size_t kind, uint64_t hash, std::string_view text, std::shared_ptr<const void> value, size_t bytes);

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

    Shard& shardOf(const Digest& digest) noexcept { return shards_[digest[0] % SHARD_COUNT]; }
    Shard& shardOfText(uint64_t hash) noexcept { return shards_[(hash >> 56) % SHARD_COUNT]; }
    void countFind(bool hit) noexcept;
    Counts& countsOfThisThread() noexcept;
    // Moves entries of the shard to `leaving`, in the order of eviction, until it holds at most the
    // given counts. Only under the shard's exclusive lock.
    void evictDownTo(Shard& shard, size_t entries, size_t bytes, std::list<Entry>& leaving);

    Limits limits_;
    TextHashKey textHashKey_{};
    TextHashFunction textHashForTests_ = nullptr;
    size_t shardEntries_;
    size_t shardBytes_;
    std::array<Shard, SHARD_COUNT> shards_;
    std::array<Counts, COUNT_SLOTS> counts_;
    std::atomic<uint64_t> evictions_{0};
};

} // namespace movra::zuv::tolm::parser
