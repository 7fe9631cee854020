// Inside and outside the enclave: the range rules on made-up regions (including the ends of the
// address space) and the same rules through a running enclave on its real region.
#include "EnclaveTestSupport.h"
#include "LoadedSegments.h"

#include "runtime/AddressRange.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <tuple>

namespace {

using namespace movra::zuv::testenclave;
using movra::zuv::runtime::AddressRegion;
using movra::zuv::runtime::rangeOutsideRegion;
using movra::zuv::runtime::rangeWithinRegion;

// A range given relative to a region: address = base + offset (offset may be negative), or an
// absolute address when absolute is set.
struct RangeCase {
    // Becomes the tail of the generated test name, so it has to be unique in the table and made of
    // letters, digits or underscores.
    const char* name;
    std::int64_t offset;
    std::uint64_t size;
    // The two answers are not opposites: a range that straddles an edge or wraps past the top of
    // the address space is neither within nor outside. No row has both set.
    bool within;
    bool outside;
    // Defaulted with the address after it, so rows measured from the region can stop at the two
    // expected answers.
    bool absolute = false;
    std::uint64_t address = 0;
};

// For a region of REGION bytes.
constexpr std::int64_t REGION = 1 << 20;

// Empty ranges are judged by their address alone: size 0 at the last byte is within, size 0 one
// past it is outside. UINT64_MAX - 15 is 16 bytes below the top of the address space, so a size of
// 16 ends exactly there and counts as outside, while 32 runs 16 bytes past it and is neither.
const RangeCase RANGE_CASES[] = {
    {"WholeRegion", 0, REGION, true, false},
    {"FirstByte", 0, 1, true, false},
    {"LastByte", REGION - 1, 1, true, false},
    {"MiddleBlock", 4096, 4096, true, false},
    {"ZeroSizeAtStart", 0, 0, true, false},
    {"ZeroSizeAtLastByte", REGION - 1, 0, true, false},
    {"ZeroSizeJustPastTheEnd", REGION, 0, false, true},
    {"ZeroSizeJustBelow", -1, 0, false, true},
    {"EndsJustBelow", -16, 16, false, true},
    {"StartsJustPastTheEnd", REGION, 16, false, true},
    {"RunsIntoTheStart", -8, 16, false, false},
    {"RunsPastTheEnd", REGION - 8, 16, false, false},
    {"CoversTheRegionAndMore", -16, REGION + 32, false, false},
    {"OneByteTooLong", 0, REGION + 1, false, false},
    {"NullWithZeroSize", 0, 0, false, true, true, 0},
    {"WrapsAroundTheAddressSpace", 0, 32, false, false, true, UINT64_MAX - 15},
    {"EndsAtTheTopOfTheAddressSpace", 0, 16, false, true, true, UINT64_MAX - 15},
    {"LargestSizeFromNull", 0, UINT64_MAX, false, false, true, 0},
};

// The sum is done in signed arithmetic so that negative offsets work: base 0x7f0000000000 with
// offset -16 gives 0x7efffffffff0. For absolute rows the base and the offset are ignored.
std::uintptr_t addressOf(const RangeCase& range, std::uintptr_t base)
{
    return range.absolute ? static_cast<std::uintptr_t>(range.address)
                          : static_cast<std::uintptr_t>(static_cast<std::int64_t>(base) + range.offset);
}

// Parameterised tests run under the instantiation prefix, as Ranges/RangeRules, so the plain TEST
// cases below can share the name without using this fixture.
class RangeRules : public testing::TestWithParam<RangeCase> {};

TEST_P(RangeRules, OnAMadeUpRegion)
{
    // The predicates only do arithmetic on the numbers, so nothing has to be mapped at this base.
    const AddressRegion region{0x7f0000000000, REGION};
    const RangeCase& range = GetParam();
    const std::uintptr_t address = addressOf(range, region.base);
    EXPECT_EQ(rangeWithinRegion(region, address, range.size), range.within);
    EXPECT_EQ(rangeOutsideRegion(region, address, range.size), range.outside);
}

INSTANTIATE_TEST_SUITE_P(Ranges, RangeRules, testing::ValuesIn(RANGE_CASES),
                         [](const testing::TestParamInfo<RangeCase>& row) { return row.param.name; });

TEST(RangeRules, ARegionAtTheTopOfTheAddressSpace)
{
    // Base plus size is exactly 2^64, which wraps to 0 in a 64-bit integer. A rule that compared
    // against that computed end would reject every range here, even the region's own.
    const AddressRegion region{UINTPTR_MAX - 4095, 4096};
    EXPECT_TRUE(rangeWithinRegion(region, UINTPTR_MAX, 1));
    EXPECT_TRUE(rangeWithinRegion(region, region.base, 4096));
    EXPECT_FALSE(rangeWithinRegion(region, UINTPTR_MAX, 2)); // wraps
    // The range starts on the region's last byte and wraps to address 0, so it touches the region
    // and must not pass as outside either.
    EXPECT_FALSE(rangeOutsideRegion(region, UINTPTR_MAX, 2));
    EXPECT_TRUE(rangeOutsideRegion(region, 0, 4096));
}

TEST(RangeRules, NoRegionHasNothingInsideOrOutside)
{
    // With an empty region both answers are false, so a caller that demands either one is refused
    // rather than let through.
    const AddressRegion none{};
    EXPECT_FALSE(rangeWithinRegion(none, 0x1000, 16));
    EXPECT_FALSE(rangeOutsideRegion(none, 0x1000, 16));
}

class EnclaveRegion : public testing::TestWithParam<RangeCase> {};

TEST_P(EnclaveRegion, AsTheTrustedSideSeesIt)
{
    const EnclavePtr enclave = loadEnclave();
    ASSERT_TRUE(enclave);
    const Region region = regionOf(enclave.get());
    const RangeCase& range = GetParam();
    // The cases are written for a 1 MiB region; scale the ones measured from the end.
    RangeCase scaled = range;
    // Absolute rows stay as they are. Scaling the size UINT64_MAX would overflow and turn it into
    // a small number.
    if (!range.absolute) {
        // Offsets in the upper half are distances from the end, and the others are distances from
        // the start. With a 4 MiB region, LastByte moves from 1048575 to 4194303, while
        // MiddleBlock stays at 4096.
        if (range.offset >= REGION / 2) {
            scaled.offset = range.offset - REGION + static_cast<std::int64_t>(region.size);
        }
        // Keeps the excess over the whole region: REGION + 32 becomes region.size + 32, so the
        // range still overshoots by the same amount.
        if (range.size >= REGION) {
            scaled.size = range.size - REGION + region.size;
        }
    }
    // Both answers start at 2, which is neither expected value, so an answer the enclave fails to
    // write shows up as a mismatch.
    RegionQueryRecord query{addressOf(scaled, region.base), scaled.size, 2, 2};
    ASSERT_EQ(call(enclave.get(), CALL_REGION_QUERY, query), CALL_SUCCESS);
    EXPECT_EQ(query.within, range.within ? 1u : 0u);
    EXPECT_EQ(query.outside, range.outside ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Ranges, EnclaveRegion, testing::ValuesIn(RANGE_CASES),
                         [](const testing::TestParamInfo<RangeCase>& row) { return row.param.name; });

TEST(EnclaveRegion, HostMemoryIsOutside)
{
    const EnclavePtr enclave = loadEnclave();
    ASSERT_TRUE(enclave);
    const int onTheStack = 0;
    RegionQueryRecord query{reinterpret_cast<std::uintptr_t>(&onTheStack), sizeof onTheStack, 2, 2};
    ASSERT_EQ(call(enclave.get(), CALL_REGION_QUERY, query), CALL_SUCCESS);
    EXPECT_EQ(query.within, 0u);
    EXPECT_EQ(query.outside, 1u);
}

// The image's code and static data are the enclave's own memory; those of another load of the
// same image are not.
TEST(EnclaveRegion, TheImagesOwnSegmentsAreInsideAndAnotherLoadsAreOutside)
{
    const EnclavePtr enclave = loadEnclave();
    // The second load only supplies addresses. Every query goes to the first enclave, which must
    // tell its own copy from an identical one elsewhere.
    const EnclavePtr other = loadEnclave();
    ASSERT_TRUE(enclave && other);
    struct Case {
        const char* name;
        const JarnEnclave* image;
        std::uint32_t within;
        std::uint32_t outside;
    };
    const Case cases[] = {{"its own image", enclave.get(), 1, 0}, {"another load", other.get(), 0, 1}};
    for (const Case& c : cases) {
        const auto segments = loadedSegmentsOf(c.image);
        // Without this check an empty segment list would skip the loop below and the test would
        // pass having asked nothing.
        ASSERT_GE(segments.size(), 3u) << c.name << ": code, read-only data and writable data";
        for (const LoadedSegment& segment : segments) {
            // Single bytes at both ends catch an edge that is off by one. The last byte is start +
            // size - 1: a segment at 0x1000 of size 0x2000 ends with 0x2fff.
            for (const auto& [part, address, size] :
                 {std::tuple{"whole", segment.start, segment.size}, std::tuple{"first byte", segment.start, size_t{1}},
                  std::tuple{"last byte", segment.start + segment.size - 1, size_t{1}}}) {
                SCOPED_TRACE(std::string(c.name) + ", segment at " + std::to_string(segment.start) + ", " + part);
                RegionQueryRecord query{address, size, 2, 2};
                ASSERT_EQ(call(enclave.get(), CALL_REGION_QUERY, query), CALL_SUCCESS);
                EXPECT_EQ(query.within, c.within);
                EXPECT_EQ(query.outside, c.outside);
            }
        }
    }
}

} // namespace
