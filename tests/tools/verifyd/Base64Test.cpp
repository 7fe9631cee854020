// The strict base64 reader of request bodies: canonical padded text only.
#include "Base64.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <optional>
#include <string>
#include <vector>

namespace movra::zuv::verifyd {
namespace {

// Checks decodeBase64 from two sides. A table of hand-written texts runs as one test per row, and
// a sweep encodes byte strings of growing length with OpenSSL, reads them back and then damages a
// few of them letter by letter. Both compare the whole optional with the expected one, so reading
// a bad text and refusing a good one both show as failures.
struct Base64Case {
    const char* name;
    std::string text;
    std::optional<std::vector<uint8_t>> bytes; // nullopt: refused
};

// GoogleTest finds this overload by argument-dependent lookup, so a failing row shows its name and
// not a dump of the struct's bytes.
void PrintTo(const Base64Case& row, std::ostream* out)
{
    *out << row.name;
}

class Base64Decoding : public testing::TestWithParam<Base64Case> {};

TEST_P(Base64Decoding, ReadsCanonicalTextAndRefusesTheRest)
{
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

// Every length from 1 to 300 bytes, written by OpenSSL's encoder, reads back; a letter anywhere
// changed into a byte outside the alphabet, or into '=' before the last group, is refused.
TEST(Base64Decoding, ReadsWhatOpenSslWritesAndRefusesAnyByteOutsideTheAlphabet)
{
    std::vector<uint8_t> bytes;
    for (size_t size = 1; size <= 300; ++size) {
        // One byte is added per round and the earlier ones stay. The cast keeps the value modulo
        // 256: size 7 gives 270, stored as 14.
        bytes.push_back(static_cast<uint8_t>(size * 37 + 11));
        // EVP_EncodeBlock writes four letters for every three bytes begun and then a NUL, for
        // which the extra one makes room: 4 bytes need 8 letters and a buffer of 9. Its return
        // value leaves the NUL out, so the resize below cuts it off.
        std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
        const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes.data(),
                                            static_cast<int>(bytes.size()));
        text.resize(static_cast<size_t>(written));
        ASSERT_EQ(decodeBase64(text), bytes) << size << " bytes";
        // Only six sizes, 50 to 300, go through the slower damage loop. They still cover each
        // ending: 50 bytes end in one '=', 100 in two and 150 in none.
        if (size % 50 != 0) {
            continue;
        }
        for (size_t at = 0; at < text.size(); ++at) {
            for (const char outside : {'=', '-', '\0', '\x80'}) {
                std::string changed = text;
                // In the last group a letter changed into '=' may be padding that reads canonically.
                if (changed[at] == '=' || (outside == '=' && at + 4 >= text.size())) {
                    continue;
                }
                changed[at] = outside;
                EXPECT_EQ(decodeBase64(changed), std::nullopt) << size << " bytes, letter " << at << " changed";
            }
        }
    }
}

} // namespace
} // namespace movra::zuv::verifyd
