// Hexadecimal text of bytes.
#include "zuv/host/HexText.hpp"

#include <gtest/gtest.h>

namespace movra::zuv::host {
namespace {

// The second argument of parseHex counts bytes, not digits: 4 asks for eight digits.
TEST(HexText, EncodesUpperCaseAndDecodesEitherCase)
{
    const std::vector<uint8_t> bytes = {0x00, 0x9a, 0xFF, 0x10};
    EXPECT_EQ(toHex(bytes), "009AFF10");
    EXPECT_EQ(parseHex("009aff10", 4), bytes);
    EXPECT_EQ(parseHex("009AFF10", 4), bytes);
}

TEST(HexText, RefusesAWrongLengthOrANonDigit)
{
    EXPECT_FALSE(parseHex("009aff1", 4).has_value());
    EXPECT_FALSE(parseHex("009aff1000", 4).has_value());
    EXPECT_FALSE(parseHex("009aff1g", 4).has_value());
    // These are eight characters, the right length for four bytes, so the x alone makes parseHex
    // refuse them.
    EXPECT_FALSE(parseHex("0x9aff10", 4).has_value());
    EXPECT_EQ(parseHex("", 0), std::vector<uint8_t>{});
}

} // namespace
} // namespace movra::zuv::host
