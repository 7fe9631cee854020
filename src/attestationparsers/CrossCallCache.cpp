/*
 * Keeps decoded values and passed checks across verify calls in two layers: shards under shared
 * mutexes, and fronts that one call at a time owns without a lock. A find tries the caller's
 * front, then one shard, and copies a shard hit into the front; a keep stores into both. In each
 * layer a list owns the entries in age order while hash indexes hold iterators into it, so list,
 * index and byte count must change together. A call claims a front before using it and releases it
 * at its end, which is when the front is trimmed.
 */
#include "attestationparsers/CrossCallCache.h"

// xxHash compiled into this file, so that its hash is inlined here.
#define XXH_INLINE_ALL
#include <xxhash.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <mutex>
#include <thread>
#include <utility>

namespace movra::zuv::tolm::parser {

namespace {

// A front holds at most one shard's share of each bound, and never more than FRONT_LIMITS.
CrossCallCache::Limits frontLimitsOf(CrossCallCache::Limits limits, size_t shards) noexcept
{
    // With 16 shards, limits of 16384 entries and 64 MiB give shares of 1024 and 4 MiB, which
    // FRONT_LIMITS cuts to 256 and 2 MiB; a limit of 1600 entries gives a front 100.
    return {std::min(limits.maxEntries / shards, CrossCallCache::FRONT_LIMITS.maxEntries),
            std::min(limits.maxBytes / shards, CrossCallCache::FRONT_LIMITS.maxBytes)};
}

} // namespace

// Each shard holds its share of both bounds, so the shards never hold more than the limits.
CrossCallCache::CrossCallCache(Limits limits, const TextHashKey& textHashKey) noexcept
    : limits_(limits), frontLimits_(frontLimitsOf(limits, SHARD_COUNT)), textHashKey_(textHashKey),
      shardEntries_(limits.maxEntries / SHARD_COUNT), shardBytes_(limits.maxBytes / SHARD_COUNT)
{
    // XXH3 requires a secret of at least this length, so a shorter key type must fail to compile.
    static_assert(sizeof(TextHashKey) >= XXH3_SECRET_SIZE_MIN);
}

CrossCallCache::CrossCallCache(Limits limits, TextHashFunction textHashForTests) noexcept
    : limits_(limits), frontLimits_(frontLimitsOf(limits, SHARD_COUNT)), textHashForTests_(textHashForTests),
      shardEntries_(limits.maxEntries / SHARD_COUNT), shardBytes_(limits.maxBytes / SHARD_COUNT)
{
}

CrossCallCache::~CrossCallCache() = default;

CrossCallCache::Counts& CrossCallCache::countsOfThisThread() noexcept
{
    // Different threads may fall on the same slot, which is why the counters are still raised with
    // an atomic add.
    return counts_[std::hash<std::thread::id>{}(std::this_thread::get_id()) % COUNT_SLOTS];
}

// Under the shared lock: a hit writes nothing but its flag, and that only when it is clear.
CrossCallCache::Found CrossCallCache::findInShards(size_t kind, const Digest& digest)
{
    Shard& shard = shardOf(digest);
    Found found;
    {
        const std::shared_lock lock(shard.mutex);
        const auto entry = shard.index.find(Key{kind, digest});
        if (entry != shard.index.end()) {
            Entry& kept = *entry->second;
            if (!kept.used.load(std::memory_order_relaxed)) {
                kept.used.store(true, std::memory_order_relaxed);
            }
            // The shared pointer is copied while the lock is held, so the value outlives an
            // eviction that happens right after the unlock.
            found = {kept.value, kept.bytes, {}};
        }
    }
    countFind(found.value != nullptr);
    return found;
}

const void* CrossCallCache::findInFront(Front& front, size_t kind, const Digest& digest) noexcept
{
    const auto held = front.index.find(Key{kind, digest});
    if (held == front.index.end()) {
        return nullptr;
    }
    held->second->lastCall = front.call;
    // A plain load and store is enough, since the call holding the front is the sole writer; the
    // atomic type is there for stats, which reads from other threads.
    front.hits.store(front.hits.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    return held->second->value.get();
}

std::shared_ptr<const void> CrossCallCache::find(size_t kind, const Digest& digest, Front* front)
{
    const Key key{kind, digest};
    if (front != nullptr) {
        if (const auto held = front->index.find(key); held != front->index.end()) {
            held->second->lastCall = front->call;
            front->hits.store(front->hits.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
            return held->second->value;
        }
    }
    // A front miss is not counted by itself: the shard lookup counts the hit or miss, so one find
    // adds one count.
    Found found = findInShards(kind, digest);
    if (front == nullptr || !found.value) {
        return std::move(found.value);
    }
    return holdInFront(*front, &key, nullptr, {}, std::move(found.value), found.bytes);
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
CrossCallCache::Found CrossCallCache::findInShardsByText(size_t kind, uint64_t hash, std::string_view text)
{
    Shard& shard = shardOfText(hash);
    Found found;
    {
        const std::shared_lock lock(shard.mutex);
        auto [candidate, end] = shard.textIndex.equal_range(TextKey{kind, hash, text.size()});
        for (; candidate != end; ++candidate) {
            Entry& entry = *candidate->second;
            if (entry.text == text) {
                if (!entry.used.load(std::memory_order_relaxed)) {
                    entry.used.store(true, std::memory_order_relaxed);
                }
                // The text handed back is the view into the value's own copy, not the caller's
                // argument, so a front entry made from it stays readable as long as it holds the
                // value.
                found = {entry.value, entry.bytes, entry.text};
                break;
            }
        }
    }
    countFind(found.value != nullptr);
    return found;
}

// A front compares the text in full as the shards do: a text of the same hash and length is
// another entry.
const std::shared_ptr<const void>* CrossCallCache::findInFrontByText(Front& front, size_t kind, uint64_t hash,
                                                                     std::string_view text) noexcept
{
    for (auto [candidate, end] = front.textIndex.equal_range(TextKey{kind, hash, text.size()}); candidate != end;
         ++candidate) {
        if (candidate->second->text == text) {
            candidate->second->lastCall = front.call;
            front.hits.store(front.hits.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
            // The pointer leads into a list node, which later insertions do not move; it stays
            // good until the front is trimmed at release.
            return &candidate->second->value;
        }
    }
    return nullptr;
}

std::shared_ptr<const void> CrossCallCache::findByText(size_t kind, uint64_t hash, std::string_view text, Front* front)
{
    if (front != nullptr) {
        if (const std::shared_ptr<const void>* held = findInFrontByText(*front, kind, hash, text)) {
            return *held;
        }
    }
    Found found = findInShardsByText(kind, hash, text);
    if (front == nullptr || !found.value) {
        return std::move(found.value);
    }
    const TextKey key{kind, hash, text.size()};
    return holdInFront(*front, nullptr, &key, found.text, std::move(found.value), found.bytes);
}

// The front's control block holds the shared value; the pointer given out shares that block, so
// the call's copies of it count in memory of the front alone. When the front cannot hold it (no
// memory), the shared value is given as it is.
std::shared_ptr<const void> CrossCallCache::holdInFront(Front& front, const Key* key, const TextKey* textKey,
                                                        std::string_view text, std::shared_ptr<const void> value,
                                                        size_t bytes) noexcept
{
    // The keep methods come here without looking in the front first. A second entry under the same
    // key would be refused by the index yet stay in the list, and trimming it would then erase the
    // other entry's slot.
    if (key != nullptr && front.index.contains(*key)) {
        return value;
    }
    if (textKey != nullptr) {
        for (auto [candidate, end] = front.textIndex.equal_range(*textKey); candidate != end; ++candidate) {
            if (candidate->second->text == text) {
                return value;
            }
        }
    }
    try {
        // The holder owns one reference to the shared value, and the aliasing pointer shares the
        // holder's count while pointing at the value itself. Ten copies made by a call thus raise
        // the holder's count by ten and the shared count by none.
        auto holder = std::make_shared<const std::shared_ptr<const void>>(value);
        std::shared_ptr<const void> held(holder, holder->get());
        Front::Entry entry;
        if (key != nullptr) {
            entry.key = *key;
        } else {
            entry.textKey = *textKey;
            entry.text = text;
            entry.byText = true;
        }
        entry.value = held;
        entry.bytes = bytes;
        entry.lastCall = front.call;
        // The list node comes first because the index stores its iterator. If indexing throws, the
        // node is removed again, so list and index agree and the byte count has not yet changed.
        front.order.push_front(std::move(entry));
        try {
            if (key != nullptr) {
                front.index.emplace(*key, front.order.begin());
            } else {
                front.textIndex.emplace(*textKey, front.order.begin());
            }
        } catch (...) {
            front.order.pop_front();
            throw;
        }
        front.bytes += bytes;
        front.heldEntries.store(front.order.size(), std::memory_order_relaxed);
        front.heldBytes.store(front.bytes, std::memory_order_relaxed);
        return held;
    } catch (...) {
        return value;
    }
}

CrossCallCache::Front* CrossCallCache::claimFront() noexcept
{
    // Probing starts at the thread's own slot and wraps around: from 14 it tries 14, 15, 0, 1 and
    // so on, each front once.
    const size_t first = std::hash<std::thread::id>{}(std::this_thread::get_id()) % FRONT_COUNT;
    for (size_t step = 0; step < FRONT_COUNT; ++step) {
        Front& front = fronts_[(first + step) % FRONT_COUNT];
        // The plain load skips held fronts without writing to their cache line. The acquire in the
        // exchange pairs with the release in releaseFront, so the new holder sees the lists and
        // indexes as the previous one left them.
        if (!front.claimed.load(std::memory_order_relaxed) &&
            !front.claimed.exchange(true, std::memory_order_acquire)) {
            // A new number makes the entries of earlier calls count as unused until this call
            // finds them again.
            ++front.call;
            return &front;
        }
    }
    return nullptr;
}

void CrossCallCache::releaseFront(Front* front) noexcept
{
    // claimFront may have returned null, so callers can pass its result back without a check.
    if (front == nullptr) {
        return;
    }
    // Trimming must come before the store: once claimed is false, another thread may change the
    // same lists.
    trim(*front);
    front->claimed.store(false, std::memory_order_release);
}

// Second chance again: an entry the ending call used goes back to the newest end once, so the
// loop ends after at most one round beyond the entries that leave.
void CrossCallCache::trim(Front& front) noexcept
{
    // One chance per entry bounds the loop even when the call used everything. With 300 such
    // entries and a limit of 256, 300 moves restore the original order, then the 44 oldest leave.
    size_t chances = front.order.size();
    while (!front.order.empty() &&
           (front.order.size() > frontLimits_.maxEntries || front.bytes > frontLimits_.maxBytes)) {
        const auto oldest = std::prev(front.order.end());
        if (chances > 0 && oldest->lastCall == front.call) {
            --chances;
            front.order.splice(front.order.begin(), front.order, oldest);
            continue;
        }
        if (oldest->byText) {
            // Colliding texts share a key, so erasing by key would drop their slots too; the slot
            // to erase is the one whose iterator is this entry.
            auto [candidate, end] = front.textIndex.equal_range(oldest->textKey);
            while (candidate != end && candidate->second != oldest) {
                ++candidate;
            }
            if (candidate != end) {
                front.textIndex.erase(candidate);
            }
        } else {
            front.index.erase(oldest->key);
        }
        front.bytes -= oldest->bytes;
        front.order.erase(oldest);
    }
    front.heldEntries.store(front.order.size(), std::memory_order_relaxed);
    front.heldBytes.store(front.bytes, std::memory_order_relaxed);
}

void CrossCallCache::keepByText(size_t kind, uint64_t hash, std::string_view text, std::shared_ptr<const void> value,
                                size_t bytes, Front* front)
{
    const size_t counted = bytes + ENTRY_OVERHEAD;
    // These tests also guard the unsigned subtractions passed to evictDownTo: zero entries minus
    // one, or a share smaller than the value, would wrap to a huge bound and evict nothing.
    if (!value || shardEntries_ == 0 || counted > shardBytes_) {
        return;
    }
    if (front != nullptr) {
        const TextKey key{kind, hash, text.size()};
        // The value is passed as a copy because the shard takes it by move below. The front gets
        // it even if the shard turns out to hold an equal text already.
        holdInFront(*front, nullptr, &key, text, value, counted);
    }
    Shard& shard = shardOfText(hash);
    std::list<Entry> leaving;
    {
        const std::unique_lock lock(shard.mutex);
        const TextKey key{kind, hash, text.size()};
        // Looked up again under the exclusive lock, since another call may have kept the same text
        // after this call's find missed.
        auto [candidate, end] = shard.textIndex.equal_range(key);
        for (; candidate != end; ++candidate) {
            if (candidate->second->text == text) {
                return;
            }
        }
        // Room is made before inserting: a share of 1024 entries is cut to 1023 at most, so the
        // new entry brings it to 1024 and never beyond.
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

void CrossCallCache::keep(size_t kind, const Digest& digest, std::shared_ptr<const void> value, size_t bytes,
                          Front* front)
{
    const size_t counted = bytes + ENTRY_OVERHEAD;
    if (!value || shardEntries_ == 0 || counted > shardBytes_) {
        return;
    }
    if (front != nullptr) {
        const Key key{kind, digest};
        holdInFront(*front, &key, nullptr, {}, value, counted);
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
        // Built in place, as an entry's atomic flag makes it neither copyable nor movable; after
        // this it changes position by splicing alone, which keeps the index's iterators valid.
        shard.order.emplace_front(key, std::move(value), counted);
        // On failure the node is taken back before the exception goes on to the caller. The byte
        // count is raised only after indexing succeeds, so it needs no undoing.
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
        // Example, newest to oldest C, B, A with only A marked: A is cleared and moved, giving A,
        // C, B, and B leaves. The exclusive lock keeps finds from setting flags meanwhile.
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
        // Splicing hands the node over without destroying it, so the value is released where the
        // caller's list ends, after its lock.
        leaving.splice(leaving.end(), shard.order, oldest);
        evictions_.fetch_add(1, std::memory_order_relaxed);
    }
}

CrossCallCache::Stats CrossCallCache::stats() const
{
    Stats stats;
    // Shards are locked one after another, not together, so under concurrent calls the totals may
    // mix slightly different moments.
    for (const Shard& shard : shards_) {
        const std::shared_lock lock(shard.mutex);
        stats.entries += shard.order.size();
        stats.bytes += shard.bytes;
    }
    for (const Counts& counts : counts_) {
        stats.hits += counts.hits.load(std::memory_order_relaxed);
        stats.misses += counts.misses.load(std::memory_order_relaxed);
    }
    // Fronts are read through their atomics without being claimed; one in use reports what it
    // holds so far.
    for (const Front& front : fronts_) {
        stats.hits += front.hits.load(std::memory_order_relaxed);
        stats.frontEntries += front.heldEntries.load(std::memory_order_relaxed);
        stats.frontBytes += front.heldBytes.load(std::memory_order_relaxed);
    }
    stats.evictions = evictions_.load(std::memory_order_relaxed);
    return stats;
}

void CrossCallCache::clear()
{
    for (Shard& shard : shards_) {
        // Declared before the lock, so it is destroyed after the unlock and the values'
        // destructors run outside it.
        std::list<Entry> leaving;
        const std::unique_lock lock(shard.mutex);
        shard.index.clear();
        shard.textIndex.clear();
        leaving.swap(shard.order);
        shard.bytes = 0;
    }
}

} // namespace movra::zuv::tolm::parser
