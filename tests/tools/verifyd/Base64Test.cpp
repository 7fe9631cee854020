// The strict base64 reader of request bodies: canonical padded text only.
#include "Base64.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace movra::zuv::verifyd {
namespace {

// Runs one decoding check over a table of named rows, each pairing a text with its bytes, or with
// nullopt where the text must be refused.
struct Base64Case {
    const char* name;
    std::string text;
    std::optional<std::vector<uint8_t>> bytes; // nullopt: refused
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of Base64Case.
// Failure messages then show the row's name.
void PrintTo(const Base64Case& row, std::ostream* out)
{
    *out << row.name;
}

class Base64Decoding : public testing::TestWithParam<Base64Case> {};

TEST_P(Base64Decoding, ReadsCanonicalTextAndRefusesTheRest)
{
    // Comparing optionals covers both outcomes: a refusal equals only nullopt, and bytes must
    // match in length and value.
    EXPECT_EQ(decodeBase64(GetParam().text), GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(Rows, Base64Decoding,
                         testing::Values(Base64Case{"ThreeBytes", "AQID", std::vector<uint8_t>{1, 2, 3}},
                                         Base64Case{"OnePadding", "AQI=", std::vector<uint8_t>{1, 2}},
                                         Base64Case{"TwoPaddings", "AQ==", std::vector<uint8_t>{1}},
                                         Base64Case{"HighLetters", "+/+/", std::vector<uint8_t>{0xFB, 0xFF, 0xBF}},
                                         Base64Case{"Empty", "", std::nullopt},
                                         Base64Case{"PaddingLeftOut", "AQI", std::nullopt},
                                         Base64Case{"PaddingInTheMiddle", "AQ==AQID", std::nullopt},
                                         Base64Case{"ThreePaddings", "A===", std::nullopt},
                                         Base64Case{"DroppedBitsNotZero", "AQJ=", std::nullopt},
                                         Base64Case{"UrlAlphabet", "-_-_", std::nullopt},
                                         Base64Case{"Whitespace", "AQ ID", std::nullopt},
                                         Base64Case{"NewlineInside", "AQID\nAQID", std::nullopt}),
                         [](const testing::TestParamInfo<Base64Case>& row) { return std::string(row.param.name); });

} // namespace
} // namespace movra::zuv::verifyd
