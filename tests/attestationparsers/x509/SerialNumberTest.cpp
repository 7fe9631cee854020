// SerialNumber: the one form in which serials of certificates and CRL entries are compared.
#include "attestationparsers/x509/SerialNumber.h"
#include "testpki/CertificateBuilder.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

namespace {

using movra::zuv::testpki::Bytes;
using movra::zuv::tolm::parser::x509::SerialNumber;

// The content is the value part of a DER INTEGER, without tag and length. In the expected pair,
// true means negative, and the magnitude is big-endian without leading zeros.
struct ContentCase {
    const char* name;
    Bytes content;
    // Absent when DER does not allow the content.
    std::optional<std::pair<bool, Bytes>> signAndMagnitude;
};

// Found by googletest through argument-dependent lookup; it prints the case name instead of a dump
// of the structure.
void PrintTo(const ContentCase& c, std::ostream* out)
{
    *out << c.name;
}

// Content is two's complement: 0xEDCC has its top bit set, so its value is 0xEDCC - 0x10000, which
// is -0x1234. The zero in 00 80 is needed, as 80 alone means -128, but in 00 12 it is superfluous
// and DER forbids it.
const ContentCase CONTENT_CASES[] = {
    {"Zero", {0x00}, std::pair{false, Bytes{}}},
    {"One", {0x01}, std::pair{false, Bytes{0x01}}},
    {"PlusOneHundredTwentyEight", {0x00, 0x80}, std::pair{false, Bytes{0x80}}},
    {"MinusOneHundredTwentyEight", {0x80}, std::pair{true, Bytes{0x80}}},
    {"MinusOne", {0xFF}, std::pair{true, Bytes{0x01}}},
    {"MinusOneHundredTwentyNine", {0xFF, 0x7F}, std::pair{true, Bytes{0x81}}},
    {"Minus0x1234", {0xED, 0xCC}, std::pair{true, Bytes{0x12, 0x34}}},
    {"Minus0x10000", {0xFF, 0x00, 0x00}, std::pair{true, Bytes{0x01, 0x00, 0x00}}},
    {"Empty", {}, std::nullopt},
    {"NeedlessLeadingZero", {0x00, 0x12}, std::nullopt},
    {"NeedlessLeadingZeroBeforeZero", {0x00, 0x00}, std::nullopt},
    {"NeedlessLeadingOnes", {0xFF, 0x80}, std::nullopt},
};

class SerialFromDerContent : public ::testing::TestWithParam<ContentCase> {};

// The DER reading and the reading of OpenSSL's INTEGER (as the builder writes the content) agree.
TEST_P(SerialFromDerContent, GivesTheSignAndTheShortestMagnitude)
{
    const std::optional<SerialNumber> serial = SerialNumber::fromDerContent(GetParam().content);
    // Rejected content ends the test here, so the OpenSSL reading is compared only for valid
    // encodings.
    if (!GetParam().signAndMagnitude) {
        EXPECT_FALSE(serial.has_value());
        return;
    }
    ASSERT_TRUE(serial.has_value());
    const auto& [negative, magnitude] = *GetParam().signAndMagnitude;
    EXPECT_EQ(serial->isNegative(), negative);
    EXPECT_EQ(serial->getMagnitude(), magnitude);
    EXPECT_EQ(SerialNumber::fromAsn1Integer(*movra::zuv::testpki::integerWithContent(GetParam().content)), *serial);
}

INSTANTIATE_TEST_SUITE_P(Contents, SerialFromDerContent, ::testing::ValuesIn(CONTENT_CASES),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(SerialNumber, EqualExactlyForTheSameInteger)
{
    // Leading zeros do not count, so 00 12 34 equals 12 34, whereas a different sign makes the
    // serials differ.
    const Bytes magnitude{0x12, 0x34};
    EXPECT_EQ(SerialNumber::fromMagnitude(false, Bytes{0x00, 0x12, 0x34}),
              SerialNumber::fromMagnitude(false, magnitude));
    EXPECT_NE(SerialNumber::fromMagnitude(true, magnitude), SerialNumber::fromMagnitude(false, magnitude));
    // Zero has no sign.
    EXPECT_EQ(SerialNumber::fromMagnitude(true, Bytes{0x00}), SerialNumber());
}

} // namespace
