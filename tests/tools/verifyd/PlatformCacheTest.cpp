// The service's bounded cache of the FMSPC and CA type of PCK chains.
#include "PlatformCache.h"

#include <gtest/gtest.h>

namespace movra::zuv::verifyd {
namespace {

// A digest whose shard (its last byte) and hash (its first bytes) both follow `n`.
ChainDigest chainNumber(uint32_t n, uint8_t shardByte)
{
    ChainDigest digest{};
    // The low byte goes first: 0x0102 gives 02 01 00 00. The bytes between these and the last stay
    // zero.
    for (size_t i = 0; i < 4; ++i) {
        digest[i] = static_cast<uint8_t>(n >> (8 * i));
    }
    digest.back() = shardByte;
    return digest;
}

// The shard byte is the low byte of n, so consecutive numbers spread evenly over the shards.
ChainDigest chainNumber(uint32_t n)
{
    return chainNumber(n, static_cast<uint8_t>(n));
}

host::FmspcAndCaType platformNumber(uint32_t n)
{
    // Bytes 3 and 4 carry the low 16 bits of n, and its parity picks the CA type: 5 gives 00 90 6E
    // 05 00 00 and "processor".
    return {{0x00, 0x90, 0x6E, static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), 0x00},
            n % 2 == 0 ? "platform" : "processor"};
}

void expectPlatform(const std::optional<host::FmspcAndCaType>& found, uint32_t n)
{
    // ASSERT leaves only this helper, before the optional is dereferenced; the calling test goes
    // on.
    ASSERT_TRUE(found.has_value()) << "chain " << n;
    EXPECT_EQ(found->fmspc, platformNumber(n).fmspc);
    EXPECT_EQ(found->caType, platformNumber(n).caType);
}

TEST(PlatformCache, AnswersWhatItWasToldForEachChain)
{
    PlatformCache cache(8);
    for (uint32_t n = 0; n < 8; ++n) {
        cache.remember(chainNumber(n), platformNumber(n));
    }
    for (uint32_t n = 0; n < 8; ++n) {
        expectPlatform(cache.find(chainNumber(n)), n);
    }
    // Chain 8 was never remembered, so it must be a miss and not another chain's answer.
    EXPECT_FALSE(cache.find(chainNumber(8)).has_value());
}

class PlatformCacheBound : public testing::TestWithParam<size_t> {};

TEST_P(PlatformCacheBound, HoldsNoMoreChainsThanItsEntries)
{
    const size_t entries = GetParam();
    PlatformCache cache(entries);
    // Well past the bound for each size: 17 entries get 56 chains. The 5 makes sure that a cache
    // of zero entries is given some as well.
    const auto distinct = static_cast<uint32_t>(3 * entries + 5);
    for (uint32_t n = 0; n < distinct; ++n) {
        cache.remember(chainNumber(n), platformNumber(n));
        ASSERT_LE(cache.size(), entries) << "after chain " << n;
    }
    EXPECT_EQ(cache.size(), entries) << "chains spread evenly over the shards fill every one";
    EXPECT_EQ(cache.capacity(), entries);
    // A cache of zero entries keeps nothing, not even the newest chain.
    if (entries > 0) {
        expectPlatform(cache.find(chainNumber(distinct - 1)), distinct - 1);
    }
    EXPECT_FALSE(cache.find(chainNumber(0)).has_value());
}

INSTANTIATE_TEST_SUITE_P(Entries, PlatformCacheBound, testing::Values(0, 1, 3, 16, 17, 100),
                         [](const auto& row) { return "Entries" + std::to_string(row.param); });

TEST(PlatformCache, PutsOutTheLeastRecentlyUsedChain)
{
    // 32 entries over 16 shards: two per shard, and every chain below goes to the same shard.
    PlatformCache cache(32);
    // Shard byte 7 is given outright so that all three chains compete for the same two places.
    cache.remember(chainNumber(1, 7), platformNumber(1));
    cache.remember(chainNumber(2, 7), platformNumber(2));
    // A lookup counts as a use: it makes chain 2 the oldest. Without it, chain 3 would put out
    // chain 1.
    expectPlatform(cache.find(chainNumber(1, 7)), 1);
    cache.remember(chainNumber(3, 7), platformNumber(3));
    expectPlatform(cache.find(chainNumber(1, 7)), 1);
    expectPlatform(cache.find(chainNumber(3, 7)), 3);
    EXPECT_FALSE(cache.find(chainNumber(2, 7)).has_value());
    // Two of 32 places are in use: a full shard puts out its own chain even while the others are
    // empty.
    EXPECT_EQ(cache.size(), 2u);
}

TEST(PlatformCache, RememberingAChainAgainKeepsOneEntry)
{
    PlatformCache cache(4);
    cache.remember(chainNumber(5), platformNumber(5));
    // Chain 5 is now told platform 6, so the later answer must replace the first: the CA type
    // changes from "processor" to "platform".
    cache.remember(chainNumber(5), platformNumber(6));
    EXPECT_EQ(cache.size(), 1u);
    expectPlatform(cache.find(chainNumber(5)), 6);
}

} // namespace
} // namespace movra::zuv::verifyd
