// The trusted side's small services on their own: bounded copy, fills, and incremental SHA-256,
// here and inside a running enclave.
#include "EnclaveTestSupport.h"

#include "runtime/Memory.h"
#include "runtime/Sha256.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <numeric>

namespace {

using namespace movra::zuv::testenclave;
namespace rt = movra::zuv::runtime;

struct CopyCase {
    const char* name;
    // The capacity passed to the copy, not the real size of the buffer. The buffers hold 32 bytes,
    // so a wrongly allowed copy of 17 stays in bounds and is caught by comparison.
    std::size_t capacity;
    std::size_t count;
    bool nullDestination;
    bool nullSource;
    bool copies;
};

// Null pointers are accepted when there is nothing to copy, but refused as soon as the count is
// nonzero.
const CopyCase COPY_CASES[] = {
    {"CountBelowCapacity", 16, 10, false, false, true},  {"CountEqualsCapacity", 16, 16, false, false, true},
    {"CountAboveCapacity", 16, 17, false, false, false}, {"NothingToCopy", 16, 0, false, false, true},
    {"NothingIntoNothing", 0, 0, true, true, true},      {"NullDestination", 16, 4, true, false, false},
    {"NullSource", 16, 4, false, true, false},           {"ZeroCapacity", 0, 1, false, false, false},
};

class BoundedCopy : public testing::TestWithParam<CopyCase> {};

TEST_P(BoundedCopy, CopiesOnlyWhatFits)
{
    const CopyCase& copy = GetParam();
    std::array<std::uint8_t, 32> source{};
    // The source holds 1 to 32 and the destination zeros, so any copied byte can be told from an
    // untouched one.
    std::iota(source.begin(), source.end(), 1);
    std::array<std::uint8_t, 32> destination{};
    const bool result = rt::boundedCopy(copy.nullDestination ? nullptr : destination.data(), copy.capacity,
                                        copy.nullSource ? nullptr : source.data(), copy.count);
    EXPECT_EQ(result, copy.copies);
    // A refused copy must leave the destination untouched, so zero bytes count as copied. A count
    // of 10 is checked as 10 matching bytes and 22 zeros, and the refused count of 17 as 32 zeros.
    const std::size_t copied = result ? copy.count : 0;
    EXPECT_TRUE(std::equal(destination.begin(), destination.begin() + static_cast<long>(copied), source.begin()));
    EXPECT_TRUE(std::all_of(destination.begin() + static_cast<long>(copied), destination.end(),
                            [](std::uint8_t b) { return b == 0; }));
}

INSTANTIATE_TEST_SUITE_P(Cases, BoundedCopy, testing::ValuesIn(COPY_CASES),
                         [](const testing::TestParamInfo<CopyCase>& row) { return row.param.name; });

TEST(BoundedCopy, OverlappingRangesCopyAsThroughATemporary)
{
    std::array<std::uint8_t, 8> bytes{1, 2, 3, 4, 5, 6, 7, 8};
    // The destination starts two bytes into the source. A plain forward byte loop would read back
    // what it had just written and give 1, 2, 1, 2, 1, 2, 1, 2.
    ASSERT_TRUE(rt::boundedCopy(bytes.data() + 2, 6, bytes.data(), 6));
    EXPECT_EQ(bytes, (std::array<std::uint8_t, 8>{1, 2, 1, 2, 3, 4, 5, 6}));
}

TEST(SecureFill, SetsEveryByte)
{
    std::array<std::uint8_t, 100> bytes{};
    bytes.fill(0x11);
    // Covers bytes 10 to 89, so bytes 9 and 90 are the neighbours that must keep 0x11.
    rt::secureFill(bytes.data() + 10, 0xC3, 80);
    EXPECT_TRUE(std::all_of(bytes.begin() + 10, bytes.begin() + 90, [](std::uint8_t b) { return b == 0xC3; }));
    EXPECT_EQ(bytes[9], 0x11);
    EXPECT_EQ(bytes[90], 0x11);
    rt::secureZero(bytes.data(), bytes.size());
    EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; }));
    rt::secureZero(nullptr, 0); // allowed
    // The barrier has no result to compare, so this shows only that it can be called and returns.
    rt::speculationBarrier();
}

TEST(Sha256, IncrementalDigestEqualsTheOneShotDigest)
{
    Bytes data(10000);
    std::iota(data.begin(), data.end(), 0);
    const Digest expected = sha256Of(data.data(), data.size());
    // SHA-256 works on 64-byte blocks, so 63, 64 and 65 leave a block short, exactly full and
    // spilling over. 10000 passes everything in one step.
    for (std::size_t chunk : {1u, 63u, 64u, 65u, 4096u, 10000u}) {
        rt::Sha256 digest;
        ASSERT_TRUE(digest.open());
        for (std::size_t offset = 0; offset < data.size(); offset += chunk) {
            // The last piece may be shorter: with chunks of 4096 it is 10000 - 8192 = 1808 bytes.
            ASSERT_TRUE(digest.add(data.data() + offset, std::min(chunk, data.size() - offset)));
        }
        Digest actual{};
        ASSERT_TRUE(digest.digest(actual.data()));
        EXPECT_EQ(actual, expected) << "chunks of " << chunk;
        EXPECT_TRUE(digest.close());
    }
}

// The steps share one object and their order matters: open, any number of adds, one digest, then
// close. Taking the digest ends the adding, but the object still has to be closed or opened again.
TEST(Sha256, EachStepReportsMisuse)
{
    rt::Sha256 digest;
    Digest out{};
    EXPECT_FALSE(digest.add("x", 1)) << "before open";
    EXPECT_FALSE(digest.digest(out.data())) << "before open";
    EXPECT_FALSE(digest.close()) << "nothing open";
    ASSERT_TRUE(digest.open());
    EXPECT_FALSE(digest.add(nullptr, 1));
    EXPECT_TRUE(digest.add(nullptr, 0));
    EXPECT_FALSE(digest.digest(nullptr));
    ASSERT_TRUE(digest.digest(out.data()));
    // Also shows that the refused calls since open left no trace, as the result is still the hash
    // of empty input.
    EXPECT_EQ(out, sha256Of(nullptr, 0)) << "the digest of nothing";
    EXPECT_FALSE(digest.add("x", 1)) << "after the digest was taken";
    EXPECT_FALSE(digest.digest(out.data())) << "taken twice";
    // Opening again needs no close once the digest was taken, and it starts afresh: the next
    // result covers only the three new bytes.
    ASSERT_TRUE(digest.open()) << "reopened";
    EXPECT_TRUE(digest.add("abc", 3));
    ASSERT_TRUE(digest.digest(out.data()));
    EXPECT_EQ(out, sha256Of(reinterpret_cast<const std::uint8_t*>("abc"), 3));
    EXPECT_TRUE(digest.close());
    EXPECT_FALSE(digest.close()) << "closed twice";
}

TEST(Sha256, InsideTheEnclaveOverACopyOfHostData)
{
    const EnclavePtr enclave = loadEnclave();
    ASSERT_TRUE(enclave);
    Bytes data(3000);
    std::iota(data.begin(), data.end(), 5);
    // The chunk size, 0 included, must not change the digest. 3000 is the length of the whole
    // input.
    for (std::uint64_t chunk : {0u, 1u, 100u, 3000u}) {
        Sha256Record request{data.data(), data.size(), chunk, {}, 0};
        ASSERT_EQ(call(enclave.get(), CALL_SHA256, request), CALL_SUCCESS);
        ASSERT_EQ(request.ok, 1u);
        Digest actual{};
        std::copy(std::begin(request.digest), std::end(request.digest), actual.begin());
        EXPECT_EQ(actual, sha256Of(data.data(), data.size())) << "chunks of " << chunk;
    }
    // Read after all four calls, so memory that any of them left allocated would show here.
    EXPECT_EQ(memoryCounters(enclave.get()).liveAllocations, 0u);
}

} // namespace
