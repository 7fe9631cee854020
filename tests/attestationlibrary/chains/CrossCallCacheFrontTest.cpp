// The fronts of a CrossCallCache: a value held by a front is still the right one after the shards
// evicted it; a front finds a text only as itself, so a text changed in one byte that collides in
// hash and length is a miss there too; calls beyond the number of fronts find what the shards
// hold, with the same outputs; and a front holds at most its limits once its call ends.
#include "CrossCallCacheTestSupport.h"
#include "attestationparsers/CrossCallCache.h"
#include "attestationparsers/VerifyCallCache.h"
#include "attestationparsers/json/TcbInfo.h"
#include "testpki/TcbInfoBuilder.h"

#include <gtest/gtest.h>

#include <barrier>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using movra::zuv::tolm::parser::CrossCallCache;
using movra::zuv::tolm::parser::VerifyCallCache;
using namespace movra::zuv::tolm::parser::cachetest;

// Looks up under kind 1 by digest. The cast is right only because the tests keep const uint32_t
// values under that kind. With a null front the lookup does not see what a released front still
// holds, which lets a test ask the shards alone.
uint32_t numberFound(CrossCallCache& cache, uint32_t key, CrossCallCache::Front* front)
{
    const std::shared_ptr<const void> found = cache.find(1, digestNumber(key), front);
    return found ? *static_cast<const uint32_t*>(found.get()) : NOT_FOUND;
}

TEST(CrossCallCacheFront, AValueHeldByAFrontIsRightAfterTheShardsEvictedIt)
{
    CrossCallCache cache({16 * 64, 16u * 1024 * 1024}, everyTextCollides);
    CrossCallCache::Front* front = cache.claimFront();
    ASSERT_NE(front, nullptr);
    // One value is kept by text and one by digest, so that both ways of lookup are tried on the
    // front after the shards are emptied.
    keepText(cache, 0, CRL_TEXT, 1, front);
    cache.keep(1, digestNumber(5), std::make_shared<const uint32_t>(50), 0, front);
    cache.releaseFront(front);

    // Empties the shards but leaves the released front its values. The two lookups with a null
    // front prove the shards empty, so a later hit can come from the front only.
    cache.clear();
    ASSERT_EQ(cache.stats().entries, 0u) << "the shards let every value go";
    EXPECT_EQ(numberFoundByText(cache, 0, CRL_TEXT, nullptr), NOT_FOUND);
    EXPECT_EQ(numberFound(cache, 5, nullptr), NOT_FOUND);

    // The same thread claims the same front again: it still holds both values, and they are right.
    CrossCallCache::Front* again = cache.claimFront();
    ASSERT_EQ(again, front);
    EXPECT_EQ(numberFoundByText(cache, 0, CRL_TEXT, again), 1u);
    EXPECT_EQ(numberFound(cache, 5, again), 50u);
    // Key 6 was never kept: the front must answer by the digest, not with whatever it holds.
    EXPECT_EQ(numberFound(cache, 6, again), NOT_FOUND);
    cache.releaseFront(again);
}

TEST(CrossCallCacheFront, ATextChangedInOneByteIsAMissInTheFrontToo)
{
    CrossCallCache cache({16 * 64, 16u * 1024 * 1024}, everyTextCollides);
    std::string changed = CRL_TEXT;
    // Flipping the lowest bit of the middle byte keeps the length, and the colliding hash keeps
    // the hash, so only a comparison of the bytes can tell the two texts apart.
    changed[changed.size() / 2] ^= 0x01;
    CrossCallCache::Front* front = cache.claimFront();
    ASSERT_NE(front, nullptr);
    keepText(cache, 0, CRL_TEXT, 1, front);
    // Asks the front directly, so a miss here cannot be hidden by an answer from the shards. The
    // line after it takes the ordinary lookup.
    EXPECT_EQ(cache.findInFrontByText(*front, 0, cache.textHashOf(changed), changed), nullptr)
        << "same hash, same length, another text";
    EXPECT_EQ(numberFoundByText(cache, 0, changed, front), NOT_FOUND);
    cache.releaseFront(front);
    cache.clear();

    front = cache.claimFront();
    ASSERT_NE(front, nullptr);
    EXPECT_EQ(numberFoundByText(cache, 0, changed, front), NOT_FOUND) << "the front alone, after the shards let go";
    EXPECT_EQ(numberFoundByText(cache, 0, CRL_TEXT, front), 1u);
    // Keeping a second text under the same hash must neither replace the first value nor be
    // dropped as a repeat: 2 and 1 are both found afterwards.
    keepText(cache, 0, changed, 2, front);
    EXPECT_EQ(numberFoundByText(cache, 0, changed, front), 2u) << "the changed text is an entry beside the first";
    EXPECT_EQ(numberFoundByText(cache, 0, CRL_TEXT, front), 1u);
    cache.releaseFront(front);
}

TEST(CrossCallCacheFront, CallsBeyondTheFrontsFindTheSameValues)
{
    using movra::zuv::tolm::parser::json::TcbInfo;
    CrossCallCache cache(CrossCallCache::DEFAULT_LIMITS, everyTextCollides);
    const std::string text = movra::zuv::testpki::TcbInfoBuilder(2).build();
    // Parsed without any cache, so the expected bytes do not depend on what is under test.
    const auto expected = TcbInfo::parse(text).getSignedBody();
    {
        // The block ends this call before the loop below, which needs every front to be free to
        // reach FRONT_COUNT.
        VerifyCallCache first(&cache);
        static_cast<void>(TcbInfo::parse(text, &first));
    }

    std::vector<CrossCallCache::Front*> held;
    // claimFront() gives null once no front is left, which ends the loop. Each claimed front is
    // kept in `held`, since it has to be released later.
    for (CrossCallCache::Front* front = cache.claimFront(); front != nullptr; front = cache.claimFront()) {
        held.push_back(front);
    }
    ASSERT_EQ(held.size(), CrossCallCache::FRONT_COUNT);
    {
        // Made while all fronts are held, so this call has to do without one.
        VerifyCallCache withoutFront(&cache);
        const TcbInfo* found = withoutFront.findByText<TcbInfo>(text);
        ASSERT_NE(found, nullptr) << "found in the shards";
        EXPECT_EQ(found->getSignedBody(), expected);
    }
    // The fronts go back before the threads start, so that some of the calls can have one while
    // others go without.
    for (CrossCallCache::Front* front : held) {
        cache.releaseFront(front);
    }

    // Twice as many calls at once as there are fronts: every one gives the same value.
    constexpr size_t CALLS = 2 * CrossCallCache::FRONT_COUNT;
    std::barrier allStarted(CALLS);
    std::vector<std::vector<uint8_t>> bodies(CALLS);
    std::vector<std::thread> threads;
    for (size_t index = 0; index < CALLS; ++index) {
        threads.emplace_back([&, index] {
            VerifyCallCache call(&cache);
            // The barrier comes after the construction of the call's cache, so all caches exist at
            // once, twice as many as there are fronts.
            allStarted.arrive_and_wait();
            // Each thread writes only its own element of the presized vector, and the elements are
            // read after the joins, so no lock is needed.
            bodies[index] = TcbInfo::parse(text, &call).getSignedBody();
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (size_t index = 0; index < CALLS; ++index) {
        EXPECT_EQ(bodies[index], expected) << "call " << index;
    }
}

// One row of the bound test. `limits` are those of the whole cache, from which frontLimits() gives
// the front's; `values` entries of `bytesEach` bytes are then kept through one front.
struct BoundCase {
    const char* name;
    CrossCallCache::Limits limits;
    size_t values;
    size_t bytesEach;
};

class CrossCallCacheFrontBound : public ::testing::TestWithParam<BoundCase> {};

TEST_P(CrossCallCacheFrontBound, AFrontHoldsWithinItsLimitsOnceItsCallEnds)
{
    const BoundCase& bound = GetParam();
    CrossCallCache cache(bound.limits, everyTextCollides);
    const CrossCallCache::Limits front = cache.frontLimits();
    CrossCallCache::Front* claimed = cache.claimFront();
    ASSERT_NE(claimed, nullptr);
    for (uint32_t number = 0; number < bound.values; ++number) {
        cache.keep(1, digestNumber(number), std::make_shared<const uint32_t>(number), bound.bytesEach, claimed);
    }
    cache.releaseFront(claimed);
    const CrossCallCache::Stats stats = cache.stats();
    // Without this an empty front would meet both upper bounds and the test would show nothing.
    EXPECT_GT(stats.frontEntries, 0u);
    EXPECT_LE(stats.frontEntries, front.maxEntries);
    EXPECT_LE(stats.frontBytes, front.maxBytes);
    // However large the cache, a front's limits stay within FRONT_LIMITS. The third row, with 1u
    // << 20 entries and 1u << 30 bytes, is there for this.
    EXPECT_LE(front.maxEntries, CrossCallCache::FRONT_LIMITS.maxEntries);
    EXPECT_LE(front.maxBytes, CrossCallCache::FRONT_LIMITS.maxBytes);
}

// The row names become part of the test names, so they must be unique and keep to letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Limits, CrossCallCacheFrontBound,
                         ::testing::Values(BoundCase{"by_entries", {16 * 8, 16u * 1024 * 1024}, 100, 0},
                                           BoundCase{"by_bytes", {16 * 256, 16 * 10'000}, 100, 1'000},
                                           BoundCase{"by_the_front_s_own_limit", {1u << 20, 1u << 30}, 3 * 256, 0}),
                         [](const ::testing::TestParamInfo<BoundCase>& row) { return std::string(row.param.name); });

} // namespace
