// CrossCallCache: held within its entry count and byte budget however many values are kept, an
// entry not found since eviction last passed it going before one that was (second chance); a value is found only under
// its own kind and digest, or its own kind and exact text however many texts share its hash; threads racing to keep
// one new entry leave one value that all of them then find; a call's VerifyCallCache finds what an earlier call kept,
// and nothing that failed.
#include "attestationparsers/CrossCallCache.h"
#include "CrossCallCacheTestSupport.h"
#include "attestationparsers/ParserExceptions.h"
#include "attestationparsers/VerifyCallCache.h"
#include "attestationparsers/json/TcbInfo.h"
#include "testpki/TcbInfoBuilder.h"

#include <gtest/gtest.h>

#include <openssl/rand.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using movra::zuv::tolm::parser::CrossCallCache;
using movra::zuv::tolm::parser::VerifyCallCache;
using namespace movra::zuv::tolm::parser::cachetest;

// A secret for the text hash, drawn as the enclave draws its own.
CrossCallCache::TextHashKey drawnKey()
{
    CrossCallCache::TextHashKey key{};
    // RAND_bytes returns 1 on success. EXPECT is used because ASSERT cannot stand in a function
    // that returns a value.
    EXPECT_EQ(RAND_bytes(key.data(), static_cast<int>(key.size())), 1);
    return key;
}

// The pointer forgets the type but keeps the right deleter. Whoever reads the value must know that
// it is a const uint32_t, as numberIn does.
std::shared_ptr<const void> valueOf(uint32_t number)
{
    return std::make_shared<const uint32_t>(number);
}

uint32_t numberIn(const std::shared_ptr<const void>& value)
{
    // Null reads as 0xFFFFFFFF, so a test must not keep that number as a value. The largest kept
    // by digest in these tests is 200,007 at most, far below it.
    return value ? *static_cast<const uint32_t*>(value.get()) : 0xFFFFFFFF;
}

TEST(CrossCallCacheBound, HoldsWithinItsEntryCountAndByteBudget)
{
    // Each row sets one bound low enough to be met first. In the first row 64 entries of 100 bytes
    // are only 6,400 value bytes against 1 MiB; in the second, 64 KiB has room for no more than 65
    // values of 1,000 bytes, against 100,000 entries allowed.
    struct Row {
        const char* name;
        CrossCallCache::Limits limits;
        size_t valueBytes;
    };
    const Row rows[] = {
        {"the entry count binds", {64, 1u << 20}, 100},
        {"the byte budget binds", {100'000, 64 * 1024}, 1000},
        {"the default bound", CrossCallCache::DEFAULT_LIMITS, 4000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CrossCallCache cache(row.limits, drawnKey());
        constexpr uint32_t KEPT = 200'000;
        for (uint32_t number = 0; number < KEPT; ++number) {
            cache.keep(1, digestNumber(number), valueOf(number), row.valueBytes);
        }
        const CrossCallCache::Stats stats = cache.stats();
        EXPECT_LE(stats.entries, row.limits.maxEntries);
        EXPECT_LE(stats.bytes, row.limits.maxBytes);
        // Every entry of a row is charged the same amount, its value bytes plus ENTRY_OVERHEAD, so
        // the total must be an exact multiple. A byte count that drifted during the many evictions
        // would show here.
        EXPECT_EQ(stats.bytes, stats.entries * (row.valueBytes + CrossCallCache::ENTRY_OVERHEAD));
        // Every number has its own digest and is small enough to be kept, so each one no longer
        // held must have been counted as one eviction.
        EXPECT_EQ(stats.evictions, KEPT - stats.entries);
        // Full, not starved: at least half of the bound is in use.
        EXPECT_GE(stats.entries * 2, std::min(row.limits.maxEntries,
                                              row.limits.maxBytes / (row.valueBytes + CrossCallCache::ENTRY_OVERHEAD)));
        // What stays is the most recent.
        EXPECT_EQ(numberIn(cache.find(1, digestNumber(KEPT - 1))), KEPT - 1);
        // Number 0 was kept first and never found afterwards, so it had no second chance to
        // outlast the later values.
        EXPECT_EQ(cache.find(1, digestNumber(0)), nullptr);
    }
}

TEST(CrossCallCacheBound, AValueLargerThanAShareOfTheBudgetIsNotKept)
{
    CrossCallCache cache({1000, 16 * 1024}, drawnKey());
    // The cache goes by the size it is told, not by the four bytes the value really has. 1 MiB
    // against a budget of 16 KiB cannot fit even in an empty cache, so keep() drops the value
    // without an error, and a later find is simply a miss.
    cache.keep(1, digestNumber(1), valueOf(1), 1024 * 1024);
    EXPECT_EQ(cache.find(1, digestNumber(1)), nullptr);
    EXPECT_EQ(cache.stats().entries, 0u);
}

TEST(CrossCallCacheOrder, TheLeastRecentlyUsedGoesFirst)
{
    // One shard's share is two entries: all digests below go to one shard.
    CrossCallCache cache({32, 1u << 20}, drawnKey());
    CrossCallCache::Digest first{};
    CrossCallCache::Digest second{};
    CrossCallCache::Digest third{};
    // The digests differ in their last byte only, which leaves them in one shard. Spread over
    // several shards they would not compete for the two places, and nothing would be evicted.
    second[31] = 1;
    third[31] = 2;
    cache.keep(1, first, valueOf(1), 0);
    cache.keep(1, second, valueOf(2), 0);
    EXPECT_EQ(numberIn(cache.find(1, first)), 1u) << "first is now the most recently used";
    // The shard is full, so one entry must go. Eviction passes `first`, which was found since it
    // was kept, and takes `second`, which was not.
    cache.keep(1, third, valueOf(3), 0);
    EXPECT_EQ(numberIn(cache.find(1, first)), 1u);
    EXPECT_EQ(cache.find(1, second), nullptr) << "second went";
    EXPECT_EQ(numberIn(cache.find(1, third)), 3u);
    EXPECT_EQ(cache.find(2, third), nullptr) << "another kind under the same digest";
    // Keeping under a kind and digest already present changes nothing: the find below still gives
    // 3, not 30. Threads that race to keep one entry rely on this rule.
    cache.keep(1, third, valueOf(30), 0);
    EXPECT_EQ(numberIn(cache.find(1, third)), 3u) << "the value kept first stays";
}

TEST(CrossCallCacheOrder, AmongEntriesFoundSinceTheLastEvictionTheOldestKeptGoesFirst)
{
    // One shard's share is two entries. Both are found, the second kept first: eviction gives each
    // its second chance in the order they were kept and then takes the first kept, however recently
    // it was found.
    CrossCallCache cache({32, 1u << 20}, drawnKey());
    CrossCallCache::Digest first{};
    CrossCallCache::Digest second{};
    CrossCallCache::Digest third{};
    second[31] = 1;
    third[31] = 2;
    cache.keep(1, first, valueOf(1), 0);
    cache.keep(1, second, valueOf(2), 0);
    // Found in the reverse of the order they were kept. By strict last use `second` would be the
    // one to go; here both are marked as found, so the order of keeping decides and `first` goes.
    EXPECT_EQ(numberIn(cache.find(1, second)), 2u);
    EXPECT_EQ(numberIn(cache.find(1, first)), 1u);
    cache.keep(1, third, valueOf(3), 0);
    EXPECT_EQ(cache.find(1, first), nullptr) << "first went, though found last";
    EXPECT_EQ(numberIn(cache.find(1, second)), 2u);
    EXPECT_EQ(numberIn(cache.find(1, third)), 3u);
    // Passing over an entry to use up its second chance is not counted, only the removal of
    // `first` is.
    EXPECT_EQ(cache.stats().evictions, 1u);
}

// Eight threads look for the same 2,000 entries and keep those they miss. Finding and keeping are
// two separate steps, so several threads may miss the same entry and each offer its own value; the
// first one kept must stay, and every thread must read that one.
TEST(CrossCallCacheRace, ThreadsKeepingOneNewEntryAllFindTheOneThatStays)
{
    constexpr int THREADS = 8;
    constexpr uint32_t ENTRIES = 2000;
    CrossCallCache cache(CrossCallCache::DEFAULT_LIMITS, drawnKey());
    std::atomic<int> waiting{THREADS};
    // One row for each thread, sized beforehand, so that the threads write to separate memory and
    // need no lock.
    std::vector<std::vector<uint32_t>> seen(THREADS, std::vector<uint32_t>(ENTRIES));
    std::vector<std::thread> threads;
    for (int thread = 0; thread < THREADS; ++thread) {
        threads.emplace_back([&, thread] {
            // A starting gate: each thread counts itself in and then yields until the count is 0,
            // so that they all begin the loop at about the same time and really race.
            waiting.fetch_sub(1);
            while (waiting.load() > 0) {
                std::this_thread::yield();
            }
            for (uint32_t number = 0; number < ENTRIES; ++number) {
                if (!cache.find(1, digestNumber(number))) {
                    // The value tells both the entry and the thread: entry 7 kept by thread 3 is
                    // 703, and 703 / 100 gives 7 back. This works while there are at most 100
                    // threads.
                    cache.keep(1, digestNumber(number), valueOf(number * 100 + static_cast<uint32_t>(thread)), 8);
                }
                // Looks again instead of noting its own value, because another thread's value may
                // have been kept first.
                seen[static_cast<size_t>(thread)][number] = numberIn(cache.find(1, digestNumber(number)));
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    // An exact count: a lost race must not leave a second entry, and the default limits must hold
    // all 2,000 without evicting.
    EXPECT_EQ(cache.stats().entries, ENTRIES);
    for (uint32_t number = 0; number < ENTRIES; ++number) {
        const uint32_t kept = numberIn(cache.find(1, digestNumber(number)));
        ASSERT_EQ(kept / 100, number);
        for (int thread = 0; thread < THREADS; ++thread) {
            ASSERT_EQ(seen[static_cast<size_t>(thread)][number], kept) << "thread " << thread << ", entry " << number;
        }
    }
}

TEST(CrossCallCacheCalls, ALaterCallFindsWhatAnEarlierOneDecodedAndNoFailure)
{
    using movra::zuv::tolm::parser::json::TcbInfo;
    CrossCallCache acrossCalls(CrossCallCache::DEFAULT_LIMITS, drawnKey());
    const std::string text = movra::zuv::testpki::TcbInfoBuilder(2).build();
    {
        // The block ends the first call, so that what `later` finds can only have come through
        // acrossCalls.
        VerifyCallCache call(&acrossCalls);
        static_cast<void>(TcbInfo::parse(text, &call));
        // Cut off after the colon, the text is no complete JSON. The exception must leave nothing
        // behind, which the count of one entry below confirms.
        EXPECT_THROW(TcbInfo::parse("{\"tcbInfo\":", &call), movra::zuv::tolm::parser::FormatException);
    }
    const size_t keptByTheFirstCall = acrossCalls.stats().entries;
    EXPECT_EQ(keptByTheFirstCall, 1u) << "the TCB information, not the failure";
    VerifyCallCache later(&acrossCalls);
    const TcbInfo* found = later.findByText<TcbInfo>(text);
    ASSERT_NE(found, nullptr);
    // The right side is parsed without a cache, so the kept object is compared with a fresh
    // decoding and not with itself.
    EXPECT_EQ(found->getSignedBody(), TcbInfo::parse(text).getSignedBody());
    EXPECT_EQ(found->signedPartOf()->textDigest, *later.digestOf(text)) << "the digest taken when it was decoded";
    EXPECT_EQ(later.findByText<TcbInfo>("{\"tcbInfo\":"), nullptr);
    // A failure is not remembered, so the later call decodes the broken text again and throws the
    // same type of exception.
    EXPECT_THROW(TcbInfo::parse("{\"tcbInfo\":", &later), movra::zuv::tolm::parser::FormatException);
}

TEST(CrossCallCacheText, EachTextIsFoundAsItselfWhateverItsHash)
{
    std::string lastByteChanged = CRL_TEXT;
    // Same length and same beginning: a comparison that stopped one byte early would take this
    // text for the first one.
    lastByteChanged.back() = '+';
    const std::string longer = CRL_TEXT + "\n";
    const struct {
        const char* name;
        size_t kind;
        std::string text;
        uint32_t expected;
    } rows[] = {
        {"the first text", 1, CRL_TEXT, 1},
        {"a text of the same length that differs only in its last byte", 1, lastByteChanged, 2},
        {"a longer text that begins with the first", 1, longer, 3},
        {"a text of the same length kept by no one", 1, std::string(CRL_TEXT.size(), '-'), NOT_FOUND},
        {"the first text less its last byte", 1, CRL_TEXT.substr(0, CRL_TEXT.size() - 1), NOT_FOUND},
        {"the first text under another kind", 2, CRL_TEXT, NOT_FOUND},
    };
    const struct {
        const char* name;
        std::unique_ptr<CrossCallCache> cache;
    } hashes[] = {
        {"the keyed hash", std::make_unique<CrossCallCache>(CrossCallCache::DEFAULT_LIMITS, drawnKey())},
        {"one hash for every text",
         std::make_unique<CrossCallCache>(CrossCallCache::DEFAULT_LIMITS, everyTextCollides)},
    };
    // The same rows run under both hashes. With the drawn key the hash already separates most
    // texts; with one hash for all, the length, the bytes and the kind have to do it alone.
    for (const auto& hash : hashes) {
        SCOPED_TRACE(hash.name);
        CrossCallCache& cache = *hash.cache;
        keepText(cache, 1, CRL_TEXT, 1);
        keepText(cache, 1, lastByteChanged, 2);
        keepText(cache, 1, longer, 3);
        // Offers 10 for a text that already has the value 1. The first row still expects 1, so the
        // value kept first must stay.
        keepText(cache, 1, CRL_TEXT, 10);
        EXPECT_EQ(cache.stats().entries, 3u) << "the first text kept again adds nothing";
        for (const auto& row : rows) {
            SCOPED_TRACE(row.name);
            EXPECT_EQ(numberFoundByText(cache, row.kind, row.text), row.expected);
        }
    }
}

// Traced for the first row: texts 0 and 1 fill the shard, text 1 is found, and keeping text 2
// evicts text 0. In the second row text 0 is found, so eviction passes it and takes text 1. As all
// three share a hash, removing an entry by hash alone could take the wrong one, which the lookups
// after it would show.
TEST(CrossCallCacheText, EvictionTakesTheCollidingEntryItPassesAndNoOther)
{
    // One shard's share is two entries, and every text is in the same shard under the same hash:
    // two texts are kept, one of them is found, a third is kept, and the other one leaves.
    std::string texts[3] = {CRL_TEXT, CRL_TEXT, CRL_TEXT};
    texts[1].back() = '1';
    texts[2].back() = '2';
    const struct {
        const char* name;
        size_t found;
        size_t leaving;
    } rows[] = {
        {"the text kept first leaves", 1, 0},
        {"the text kept second leaves", 0, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CrossCallCache cache({32, 1u << 20}, everyTextCollides);
        keepText(cache, 1, texts[0], 0);
        keepText(cache, 1, texts[1], 1);
        EXPECT_EQ(numberFoundByText(cache, 1, texts[row.found]), row.found);
        keepText(cache, 1, texts[2], 2);
        EXPECT_EQ(cache.stats().evictions, 1u);
        EXPECT_EQ(numberFoundByText(cache, 1, texts[row.leaving]), NOT_FOUND);
        EXPECT_EQ(numberFoundByText(cache, 1, texts[row.found]), row.found);
        EXPECT_EQ(numberFoundByText(cache, 1, texts[2]), 2u);
        // Its entry went with it: kept again, it is found, and one of the others made room.
        keepText(cache, 1, texts[row.leaving], 20);
        // 20 differs from the 0 or 1 the text had before, so an old value that had stayed behind
        // would be noticed.
        EXPECT_EQ(numberFoundByText(cache, 1, texts[row.leaving]), 20u);
        EXPECT_EQ(cache.stats().entries, 2u);
        // Clearing must also empty the lookup by text, not only the entry count.
        cache.clear();
        EXPECT_EQ(numberFoundByText(cache, 1, texts[row.leaving]), NOT_FOUND);
        EXPECT_EQ(cache.stats().entries, 0u);
    }
}

// Texts that differ only in their last byte share a hash.
uint64_t allButTheLastByte(std::string_view text)
{
    // "entry 10000" to "entry 10009" all hash as "entry 1000", which makes groups of ten. For an
    // empty text the length wraps to the largest size_t, which substr cuts back to the end, so it
    // hashes the empty view.
    return std::hash<std::string_view>{}(text.substr(0, text.size() - 1));
}

// The same race as with digests, now by text and with ten texts on each hash. Threads therefore
// also add different texts under one hash at the same time, and none of them may be lost or
// mistaken for another.
TEST(CrossCallCacheRace, ThreadsKeepingOneNewTextAllFindTheOneThatStays)
{
    constexpr int THREADS = 8;
    constexpr uint32_t ENTRIES = 2000;
    CrossCallCache cache(CrossCallCache::DEFAULT_LIMITS, allButTheLastByte);
    std::vector<std::string> texts;
    for (uint32_t number = 0; number < ENTRIES; ++number) {
        // Starting at 10000 gives every number five digits, up to 11999, so all texts have 11
        // characters and their length never tells them apart.
        texts.push_back("entry " + std::to_string(10000 + number));
    }
    std::atomic<int> waiting{THREADS};
    std::vector<std::vector<uint32_t>> seen(THREADS, std::vector<uint32_t>(ENTRIES));
    std::vector<std::thread> threads;
    for (int thread = 0; thread < THREADS; ++thread) {
        threads.emplace_back([&, thread] {
            waiting.fetch_sub(1);
            while (waiting.load() > 0) {
                std::this_thread::yield();
            }
            for (uint32_t number = 0; number < ENTRIES; ++number) {
                // Another thread may keep the text between this miss and the keep below, in which
                // case this thread's value is dropped.
                if (numberFoundByText(cache, 1, texts[number]) == NOT_FOUND) {
                    keepText(cache, 1, texts[number], number * 100 + static_cast<uint32_t>(thread));
                }
                seen[static_cast<size_t>(thread)][number] = numberFoundByText(cache, 1, texts[number]);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    // 2,000 entries under only 200 different hashes: sharing a hash must neither merge texts nor
    // push one out.
    EXPECT_EQ(cache.stats().entries, ENTRIES);
    for (uint32_t number = 0; number < ENTRIES; ++number) {
        const uint32_t kept = numberFoundByText(cache, 1, texts[number]);
        ASSERT_EQ(kept / 100, number);
        for (int thread = 0; thread < THREADS; ++thread) {
            ASSERT_EQ(seen[static_cast<size_t>(thread)][number], kept) << "thread " << thread << ", entry " << number;
        }
    }
}

TEST(CrossCallCacheText, TheHashIsKeyedByTheCachesSecret)
{
    CrossCallCache one(CrossCallCache::DEFAULT_LIMITS, drawnKey());
    CrossCallCache other(CrossCallCache::DEFAULT_LIMITS, drawnKey());
    // The copy lies at another address, so this holds only if the hash goes by the characters.
    EXPECT_EQ(one.textHashOf(CRL_TEXT), one.textHashOf(std::string(CRL_TEXT)));
    EXPECT_NE(one.textHashOf(CRL_TEXT), other.textHashOf(CRL_TEXT)) << "a text's hash depends on the secret";
}

TEST(CrossCallCacheCalls, TextsOfOneHashAreEachFoundInTheCallThatKeptThemAndInLaterCalls)
{
    // A type of the test's own: findByText and keepByText take the value's type, so the cache of a
    // call is tried here without any parser.
    struct Numbered {
        uint32_t number;
    };
    CrossCallCache acrossCalls(CrossCallCache::DEFAULT_LIMITS, everyTextCollides);
    std::string second = CRL_TEXT;
    second.back() = '1';
    std::string unknown = CRL_TEXT;
    unknown.back() = '2';
    // Hides the function of the same name above, because findByText gives a plain pointer and not
    // a shared_ptr.
    const auto numberIn = [](const Numbered* found) { return found != nullptr ? found->number : NOT_FOUND; };
    {
        VerifyCallCache call(&acrossCalls);
        call.keepByText(CRL_TEXT, Numbered{1});
        call.keepByText(second, Numbered{2});
        EXPECT_EQ(numberIn(call.findByText<Numbered>(CRL_TEXT)), 1u);
        EXPECT_EQ(numberIn(call.findByText<Numbered>(second)), 2u);
        EXPECT_EQ(numberIn(call.findByText<Numbered>(unknown)), NOT_FOUND);
    }
    // Starts without entries of its own, so its first lookups are answered from acrossCalls, where
    // both texts sit under one hash.
    VerifyCallCache later(&acrossCalls);
    EXPECT_EQ(numberIn(later.findByText<Numbered>(second)), 2u);
    EXPECT_EQ(numberIn(later.findByText<Numbered>(CRL_TEXT)), 1u);
    EXPECT_EQ(numberIn(later.findByText<Numbered>(unknown)), NOT_FOUND);
    // Found again in the same call, now from its own entries.
    EXPECT_EQ(numberIn(later.findByText<Numbered>(second)), 2u);
}

} // namespace
