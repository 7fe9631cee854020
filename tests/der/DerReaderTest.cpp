/*
 * Runs readDerElement over a table of encodings and compares each outcome with the expected one:
 * either nothing, or a tag and two views into the input, one of the content and one of the whole
 * element. The table works at the borders of the length rules, with accepted forms first and
 * refused ones after them. A separate test covers a four-octet length, whose smallest valid
 * content of 16 MiB is built at run time.
 */
#include "der/DerReader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using movra::zuv::tolm::parser::x509::DerElement;
using movra::zuv::tolm::parser::x509::readDerElement;
using Bytes = std::vector<uint8_t>;

Bytes repeated(size_t count, uint8_t value)
{
    return Bytes(count, value);
}

// The head is taken by value, so it can be extended and returned without touching the caller's
// bytes.
Bytes joined(Bytes head, const Bytes& tail)
{
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// What the reader must make of an input: nothing, or the tag, where the content starts and how
// long it is, and how long the whole element is.
struct Expected {
    uint8_t tag;
    size_t contentOffset;
    size_t contentSize;
    size_t wholeSize;
};

struct DerCase {
    const char* name;
    Bytes input;
    std::optional<Expected> expected;
};

// GoogleTest finds this overload by its name and prints the case's name in failure messages
// instead of a dump of its fields.
void PrintTo(const DerCase& param, std::ostream* out)
{
    *out << param.name;
}

class DerReaderCases : public testing::TestWithParam<DerCase> {};

TEST_P(DerReaderCases, ReadsOnlyStrictDer)
{
    const DerCase& param = GetParam();
    const std::optional<DerElement> element = readDerElement(param.input);
    // Both sides must agree on whether there is an element, so that past the early return both
    // optionals hold a value.
    ASSERT_EQ(element.has_value(), param.expected.has_value());
    if (!element) {
        return;
    }
    EXPECT_EQ(element->tag, param.expected->tag);
    // Addresses are compared, not bytes: the views must point into the input itself. For empty
    // content that is still the position just after the length octets.
    EXPECT_EQ(element->content.data(), param.input.data() + param.expected->contentOffset);
    EXPECT_EQ(element->content.size(), param.expected->contentSize);
    EXPECT_EQ(element->whole.data(), param.input.data());
    EXPECT_EQ(element->whole.size(), param.expected->wholeSize);
}

// Lengths up to 127 take one octet and longer ones the fewest octets that hold them. So 04 81 80
// announces 128 bytes from offset 3, 131 in all, while 04 81 01 is refused because 1 fits the
// short form. In LongLengthPastTheInput, 0x90 asks for 144 bytes and 143 follow.
INSTANTIATE_TEST_SUITE_P(
    Elements, DerReaderCases,
    testing::Values(
        DerCase{"ShortLength", {0x02, 0x01, 0x05}, Expected{0x02, 2, 1, 3}},
        DerCase{"EmptyContent", {0x05, 0x00}, Expected{0x05, 2, 0, 2}},
        DerCase{"BytesAfterTheElementAreLeft", {0x04, 0x01, 0xAA, 0x30, 0x00}, Expected{0x04, 2, 1, 3}},
        DerCase{"ConstructedContextTag", {0xA3, 0x02, 0x30, 0x00}, Expected{0xA3, 2, 2, 4}},
        DerCase{"TagNumber30", {0x1E, 0x00}, Expected{0x1E, 2, 0, 2}},
        DerCase{"LongestShortLength", joined({0x04, 0x7F}, repeated(127, 1)), Expected{0x04, 2, 127, 129}},
        DerCase{"OneOctetLongLength", joined({0x04, 0x81, 0x80}, repeated(128, 1)), Expected{0x04, 3, 128, 131}},
        DerCase{"TwoOctetLongLength", joined({0x30, 0x82, 0x01, 0x00}, repeated(256, 0)), Expected{0x30, 4, 256, 260}},
        DerCase{"FourOctetLengthWithLeadingZeros", joined({0x04, 0x84, 0x00, 0x00, 0x01, 0x00}, repeated(256, 0)),
                std::nullopt},
        DerCase{"FourOctetLengthPastTheInput", {0x04, 0x84, 0x01, 0x00, 0x00, 0x00, 0x00}, std::nullopt},
        DerCase{"FiveLengthOctets", {0x04, 0x85, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00}, std::nullopt},
        DerCase{"LongFormForShortLength", {0x04, 0x81, 0x01, 0xAA}, std::nullopt},
        DerCase{"LongFormWithLeadingZero", joined({0x04, 0x82, 0x00, 0x80}, repeated(128, 1)), std::nullopt},
        DerCase{"IndefiniteLength", {0x30, 0x80, 0x05, 0x00, 0x00, 0x00}, std::nullopt},
        DerCase{"ReservedLengthOctet", {0x04, 0xFF, 0x00}, std::nullopt},
        DerCase{"HighTagNumber", {0x1F, 0x22, 0x00}, std::nullopt},
        DerCase{"HighTagNumberContextClass", {0xBF, 0x01, 0x00}, std::nullopt},
        DerCase{"ContentPastTheInput", {0x04, 0x03, 0xAA, 0xBB}, std::nullopt},
        DerCase{"LongLengthPastTheInput", joined({0x04, 0x81, 0x90}, repeated(0x8F, 1)), std::nullopt},
        DerCase{"LengthOctetsMissing", {0x04, 0x82, 0x01}, std::nullopt}, DerCase{"NoLength", {0x04}, std::nullopt},
        DerCase{"Empty", {}, std::nullopt}),
    [](const testing::TestParamInfo<DerCase>& param) { return std::string(param.param.name); });

TEST(DerReader, FourOctetLengthInItsShortestForm)
{
    // 2^24 content octets: the first of the four length octets is not zero.
    Bytes input = {0x04, 0x84, 0x01, 0x00, 0x00, 0x00};
    // The six header octets come on top of the content, so the whole element is 16,777,222 bytes.
    input.resize(input.size() + (size_t{1} << 24), 0x5A);
    const std::optional<DerElement> element = readDerElement(input);
    ASSERT_TRUE(element.has_value());
    EXPECT_EQ(element->content.size(), size_t{1} << 24);
    EXPECT_EQ(element->whole.size(), input.size());
}

} // namespace
