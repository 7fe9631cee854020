// Decoding the 120-byte supplemental data record field by field.
#include "zuv/host/Supplemental.hpp"

#include <gtest/gtest.h>

#include <numeric>

namespace movra::zuv::verifytest {
namespace {

// Checks decodeSupplemental by writing known numbers at fixed offsets and reading them back as
// named fields. The helper places each number byte by byte, so the expected layout does not depend
// on the byte order of the machine that runs the tests.
template <typename T>
void putLittleEndian(host::SupplementalBytes& bytes, size_t offset, T value)
{
    // The cast keeps the bit pattern of negative values: -2 becomes 0xFE followed by seven 0xFF
    // bytes.
    auto bits = static_cast<uint64_t>(value);
    for (size_t i = 0; i < sizeof(T); ++i) {
        bytes[offset + i] = static_cast<uint8_t>(bits >> (8 * i));
    }
}

TEST(SupplementalDecode, EveryFieldComesFromItsOffsetLittleEndian)
{
    host::SupplementalBytes bytes{};
    // Byte i starts as 0x80 + i, so the 120 bytes run from 0x80 to 0xF7 and all differ.
    std::iota(bytes.begin(), bytes.end(), uint8_t{0x80}); // unused bytes must not leak into a field
    putLittleEndian<uint32_t>(bytes, 0, 1);
    putLittleEndian<int64_t>(bytes, 8, -2);
    putLittleEndian<int64_t>(bytes, 16, 1'565'827'200);
    putLittleEndian<uint32_t>(bytes, 24, 0x01020304);
    putLittleEndian<uint32_t>(bytes, 28, 7);
    putLittleEndian<uint32_t>(bytes, 32, 0xFFFFFFFF);
    putLittleEndian<uint16_t>(bytes, 116, 0xBEEF);
    putLittleEndian<uint16_t>(bytes, 118, 0x0102);

    const host::SupplementalFacts facts = host::decodeSupplemental(bytes);
    EXPECT_EQ(facts.version, 1u);
    EXPECT_EQ(facts.earliestIssueDate, -2);
    EXPECT_EQ(facts.tcbLevelDate, 1'565'827'200);
    EXPECT_EQ(facts.pckCrlNumber, 0x01020304u);
    EXPECT_EQ(facts.rootCaCrlNumber, 7u);
    EXPECT_EQ(facts.tcbEvaluationDataNumber, 0xFFFFFFFFu);
    // As neighbouring bytes differ, comparing the first and last byte catches an array that is
    // shifted by one.
    EXPECT_EQ(facts.rootKeyId.front(), bytes[36]);
    EXPECT_EQ(facts.rootKeyId.back(), bytes[83]);
    EXPECT_EQ(facts.ppid.front(), bytes[84]);
    EXPECT_EQ(facts.ppid.back(), bytes[99]);
    EXPECT_EQ(facts.cpuSvn.front(), bytes[100]);
    EXPECT_EQ(facts.cpuSvn.back(), bytes[115]);
    EXPECT_EQ(facts.pceSvn, 0xBEEF);
    EXPECT_EQ(facts.pceId, 0x0102);
}

TEST(SupplementalDecode, AnAllZeroRecordDecodesToZeros)
{
    EXPECT_EQ(host::decodeSupplemental(host::SupplementalBytes{}), host::SupplementalFacts{});
}

} // namespace
} // namespace movra::zuv::verifytest
