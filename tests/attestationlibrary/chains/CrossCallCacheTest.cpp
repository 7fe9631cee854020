// CrossCallCache: held within its entry count and byte budget however many values are kept, the
// least recently used going first; a value is found only under its own kind and digest; threads
// racing to keep one new entry leave one value that all of them then find; a call's VerifyCallCache
// finds what an earlier call kept, and nothing that failed.
#include "attestationparsers/CrossCallCache.h"
#include "attestationparsers/ParserExceptions.h"
#include "attestationparsers/VerifyCallCache.h"
#include "attestationparsers/json/TcbInfo.h"
#include "testpki/TcbInfoBuilder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using movra::zuv::tolm::parser::CrossCallCache;
using movra::zuv::tolm::parser::VerifyCallCache;

CrossCallCache::Digest digestNumber(uint32_t number)
{
    // Spread over the shards as SHA-256 digests are: the first byte varies with the number.
    CrossCallCache::Digest digest{};
    for (size_t index = 0; index < digest.size(); ++index) {
        digest[index] = static_cast<uint8_t>((number * 2654435761u) >> ((index % 4) * 8));
    }
    digest[31] = static_cast<uint8_t>(number);
    digest[30] = static_cast<uint8_t>(number >> 8);
    digest[29] = static_cast<uint8_t>(number >> 16);
    return digest;
}

std::shared_ptr<const void> valueOf(uint32_t number)
{
    return std::make_shared<const uint32_t>(number);
}

uint32_t numberIn(const std::shared_ptr<const void>& value)
{
    return value ? *static_cast<const uint32_t*>(value.get()) : 0xFFFFFFFF;
}

TEST(CrossCallCacheBound, HoldsWithinItsEntryCountAndByteBudget)
{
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
        CrossCallCache cache(row.limits);
        constexpr uint32_t KEPT = 200'000;
        for (uint32_t number = 0; number < KEPT; ++number) {
            cache.keep(1, digestNumber(number), valueOf(number), row.valueBytes);
        }
        const CrossCallCache::Stats stats = cache.stats();
        EXPECT_LE(stats.entries, row.limits.maxEntries);
        EXPECT_LE(stats.bytes, row.limits.maxBytes);
        EXPECT_EQ(stats.bytes, stats.entries * (row.valueBytes + CrossCallCache::ENTRY_OVERHEAD));
        EXPECT_EQ(stats.evictions, KEPT - stats.entries);
        // Full, not starved: at least half of the bound is in use.
        EXPECT_GE(stats.entries * 2, std::min(row.limits.maxEntries,
                                              row.limits.maxBytes / (row.valueBytes + CrossCallCache::ENTRY_OVERHEAD)));
        // What stays is the most recent.
        EXPECT_EQ(numberIn(cache.find(1, digestNumber(KEPT - 1))), KEPT - 1);
        EXPECT_EQ(cache.find(1, digestNumber(0)), nullptr);
    }
}

TEST(CrossCallCacheBound, AValueLargerThanAShareOfTheBudgetIsNotKept)
{
    CrossCallCache cache({1000, 16 * 1024});
    cache.keep(1, digestNumber(1), valueOf(1), 1024 * 1024);
    EXPECT_EQ(cache.find(1, digestNumber(1)), nullptr);
    EXPECT_EQ(cache.stats().entries, 0u);
}

TEST(CrossCallCacheOrder, TheLeastRecentlyUsedGoesFirst)
{
    // One shard's share is two entries: all digests below go to one shard.
    CrossCallCache cache({32, 1u << 20});
    CrossCallCache::Digest first{};
    CrossCallCache::Digest second{};
    CrossCallCache::Digest third{};
    second[31] = 1;
    third[31] = 2;
    cache.keep(1, first, valueOf(1), 0);
    cache.keep(1, second, valueOf(2), 0);
    EXPECT_EQ(numberIn(cache.find(1, first)), 1u) << "first is now the most recently used";
    cache.keep(1, third, valueOf(3), 0);
    EXPECT_EQ(numberIn(cache.find(1, first)), 1u);
    EXPECT_EQ(cache.find(1, second), nullptr) << "second went";
    EXPECT_EQ(numberIn(cache.find(1, third)), 3u);
    EXPECT_EQ(cache.find(2, third), nullptr) << "another kind under the same digest";
    cache.keep(1, third, valueOf(30), 0);
    EXPECT_EQ(numberIn(cache.find(1, third)), 3u) << "the value kept first stays";
}

TEST(CrossCallCacheRace, ThreadsKeepingOneNewEntryAllFindTheOneThatStays)
{
    constexpr int THREADS = 8;
    constexpr uint32_t ENTRIES = 2000;
    CrossCallCache cache(CrossCallCache::DEFAULT_LIMITS);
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
                if (!cache.find(1, digestNumber(number))) {
                    cache.keep(1, digestNumber(number), valueOf(number * 100 + static_cast<uint32_t>(thread)), 8);
                }
                seen[static_cast<size_t>(thread)][number] = numberIn(cache.find(1, digestNumber(number)));
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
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
    CrossCallCache acrossCalls(CrossCallCache::DEFAULT_LIMITS);
    const std::string text = movra::zuv::testpki::TcbInfoBuilder(2).build();
    {
        VerifyCallCache call(&acrossCalls);
        static_cast<void>(TcbInfo::parse(text, &call));
        EXPECT_THROW(TcbInfo::parse("{\"tcbInfo\":", &call), movra::zuv::tolm::parser::FormatException);
    }
    const size_t keptByTheFirstCall = acrossCalls.stats().entries;
    EXPECT_EQ(keptByTheFirstCall, 1u) << "the TCB information, not the failure";
    VerifyCallCache later(&acrossCalls);
    const auto digest = later.digestOf(text);
    ASSERT_TRUE(digest);
    const TcbInfo* found = later.find<TcbInfo>(*digest);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->getSignedBody(), TcbInfo::parse(text).getSignedBody());
    EXPECT_EQ(later.find<TcbInfo>(*later.digestOf("{\"tcbInfo\":")), nullptr);
    EXPECT_THROW(TcbInfo::parse("{\"tcbInfo\":", &later), movra::zuv::tolm::parser::FormatException);
}

} // namespace
