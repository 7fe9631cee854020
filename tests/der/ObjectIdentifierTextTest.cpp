#include "der/ObjectIdentifierText.h"
#include "attestationparsers/x509/OpensslReaders.h"
#include "opensslhelpers/OpensslTypes.h"

#include <gtest/gtest.h>

#include <openssl/objects.h>

#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

namespace x509 = movra::zuv::tolm::parser::x509;
namespace openssl = movra::zuv::openssl;
using Bytes = std::vector<uint8_t>;

openssl::Asn1ObjectPtr makeObject(Bytes content)
{
    return openssl::Asn1ObjectPtr(
        ASN1_OBJECT_create(NID_undef, content.data(), static_cast<int>(content.size()), nullptr, nullptr));
}

// OBJ_obj2txt's whole text, or nothing when it reports a failure.
std::optional<std::string> opensslText(const ASN1_OBJECT& object)
{
    std::array<char, 4096> buffer{};
    const int length = OBJ_obj2txt(buffer.data(), static_cast<int>(buffer.size()), &object, 1);
    if (length <= 0) {
        return std::nullopt;
    }
    return std::string(buffer.data());
}

// objectToNumericText as it was before it had a converter of its own.
std::string opensslNumericText(const ASN1_OBJECT& object)
{
    std::array<char, 1024> buffer{};
    return OBJ_obj2txt(buffer.data(), static_cast<int>(buffer.size()), &object, 1) > 0 ? std::string(buffer.data())
                                                                                       : std::string();
}

Bytes operator+(Bytes left, const Bytes& right)
{
    left.insert(left.end(), right.begin(), right.end());
    return left;
}

struct OidCase {
    const char* name;
    Bytes content;
    std::optional<std::string> converted; // objectIdentifierText; nothing when it declines
    std::string numericText;              // objectToNumericText, through OBJ_obj2txt when declined
};

void PrintTo(const OidCase& oidCase, std::ostream* out)
{
    *out << oidCase.name;
}

// The arcs 2^64 - 1 (64 bits) and 2^64 (65 bits) in base 128.
const Bytes ARC_MAX = Bytes{0x81} + Bytes(8, 0xFF) + Bytes{0x7F};
const Bytes ARC_2_64 = Bytes{0x82} + Bytes(8, 0x80) + Bytes{0x00};
const Bytes PLATFORM_EXTENSION{0x69, 0xB9, 0x08, 0x01, 0x0D, 0x01}; // 2.25.7304.1.13.1
const OidCase OID_CASES[] = {
    {"KeyUsage", {0x55, 0x1D, 0x0F}, "2.5.29.15", "2.5.29.15"},
    {"Rsa", {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D}, "1.2.840.113549", "1.2.840.113549"},
    {"PlatformTcbComponent", PLATFORM_EXTENSION + Bytes{0x02, 0x12}, "2.25.7304.1.13.1.2.18", "2.25.7304.1.13.1.2.18"},
    {"FirstArcZero", {0x00}, "0.0", "0.0"},
    {"FirstArcZeroLast", {0x27}, "0.39", "0.39"},
    {"FirstArcOne", {0x28}, "1.0", "1.0"},
    {"FirstArcOneLast", {0x4F}, "1.39", "1.39"},
    {"FirstArcTwo", {0x50}, "2.0", "2.0"},
    {"FirstArcTwoOneByte", {0x7F}, "2.47", "2.47"},
    {"FirstArcTwoTwoBytes", {0x81, 0x00}, "2.48", "2.48"},
    {"FirstArcTwoLargest", ARC_MAX, "2.18446744073709551535", "2.18446744073709551535"},
    {"ArcOf64Bits", Bytes{0x2A} + ARC_MAX, "1.2.18446744073709551615", "1.2.18446744073709551615"},
    {"ZeroArcs", {0x2A, 0x00, 0x00}, "1.2.0.0", "1.2.0.0"},
    {"ArcOf65BitsConvertedByOpenssl", Bytes{0x2A} + ARC_2_64, std::nullopt, "1.2.18446744073709551616"},
    {"FirstArcOf65BitsConvertedByOpenssl", ARC_2_64, std::nullopt, "2.18446744073709551536"},
    {"PaddingConvertedByOpenssl", {0x2A, 0x80, 0x01}, std::nullopt, "1.2.1"},
    {"PaddedFirstArcConvertedByOpenssl", {0x80, 0x80, 0x50}, std::nullopt, "2.0"},
    {"EmptyRefused", {}, std::nullopt, ""},
    {"UnfinishedLastArcRefused", {0x2A, 0x86}, std::nullopt, ""},
    {"UnfinishedOnlyArcRefused", {0x80}, std::nullopt, ""},
    {"TooLongRefused", Bytes(587, 0x01), std::nullopt, ""},
};

class ObjectIdentifierTextCases : public ::testing::TestWithParam<OidCase> {};

TEST_P(ObjectIdentifierTextCases, ConvertsOrDeclinesAsOpensslConverts)
{
    const OidCase& oidCase = GetParam();
    EXPECT_EQ(x509::objectIdentifierText(oidCase.content), oidCase.converted);
    const openssl::Asn1ObjectPtr object = makeObject(oidCase.content);
    ASSERT_TRUE(object);
    EXPECT_EQ(opensslNumericText(*object), oidCase.numericText);
    EXPECT_EQ(x509::objectToNumericText(*object), oidCase.numericText);
}

INSTANTIATE_TEST_SUITE_P(Table, ObjectIdentifierTextCases, ::testing::ValuesIn(OID_CASES),
                         [](const ::testing::TestParamInfo<OidCase>& row) { return std::string(row.param.name); });

TEST(ObjectIdentifierText, TextBeyondTheBufferIsCutAsOpensslCutsIt)
{
    // 586 one-byte arcs of 127: 2.47 and then ".127" 585 times, 2344 characters.
    const Bytes content(x509::MAX_OBJECT_IDENTIFIER_CONTENT, 0x7F);
    const std::optional<std::string> whole = x509::objectIdentifierText(content);
    ASSERT_TRUE(whole.has_value());
    EXPECT_EQ(whole->size(), 2344u);
    const openssl::Asn1ObjectPtr object = makeObject(content);
    ASSERT_TRUE(object);
    EXPECT_EQ(opensslText(*object), whole);
    EXPECT_EQ(x509::objectToNumericText(*object), whole->substr(0, 1023));
}

// Encodings made from a fixed seed: identifiers of 1 to 12 arcs, each of 1 to 11 base-128 groups
// (up to 77 bits, so that some do not fit 64 bits), with the first arc 0.Y, 1.Y or 2.Y; about a third
// of them are then damaged (an unfinished last arc, a padding byte before an arc, a byte replaced,
// the content cut short) or replaced by random bytes of a random length.
class EncodingGenerator {
public:
    struct Encoding {
        Bytes content;
        bool wellFormed = false; // shortest arcs, all of them within 64 bits
    };

    Encoding next()
    {
        Encoding encoding;
        const size_t arcs = 1 + draw(12);
        bool fits = true;
        for (size_t i = 0; i < arcs; ++i) {
            const Bytes arc = i == 0 ? randomFirstArc() : randomArc();
            // 64 bits hold 9 groups and a leading group of 1.
            fits = fits && (arc.size() < 10 || (arc.size() == 10 && arc[0] == 0x81));
            encoding.content = encoding.content + arc;
        }
        encoding.wellFormed = fits;
        Bytes& content = encoding.content;
        switch (draw(15)) {
        case 0:
            content.back() |= 0x80;
            break;
        case 1:
            content.insert(content.begin() + static_cast<std::ptrdiff_t>(arcStart(content)), 0x80);
            break;
        case 2:
            content[draw(content.size())] = static_cast<uint8_t>(draw(256));
            break;
        case 3:
            content.resize(draw(content.size()));
            break;
        case 4:
            content.resize(draw(24));
            for (uint8_t& byte : content) {
                byte = static_cast<uint8_t>(draw(256));
            }
            break;
        default:
            return encoding;
        }
        encoding.wellFormed = false;
        return encoding;
    }

private:
    uint64_t draw(uint64_t bound) { return engine_() % bound; }

    // An arc in shortest form: its leading group is not zero unless it is the only one.
    Bytes randomArc()
    {
        // One arc in sixteen is longer than 9 groups, around the 64-bit limit.
        const size_t groups = draw(16) == 0 ? 10 + draw(2) : 1 + draw(9);
        Bytes arc(groups);
        for (size_t i = 0; i < groups; ++i) {
            arc[i] = static_cast<uint8_t>((i + 1 < groups ? 0x80 : 0x00) | draw(128));
        }
        if (groups > 1 && arc[0] == 0x80) {
            arc[0] = 0x81;
        }
        return arc;
    }

    // 0.Y or 1.Y (one byte below 80), or 2.Y (80 and above, of any length).
    Bytes randomFirstArc()
    {
        const uint64_t first = draw(3);
        if (first < 2) {
            return {static_cast<uint8_t>(first * 40 + draw(40))};
        }
        Bytes arc = randomArc();
        if (arc.size() == 1) {
            arc[0] = static_cast<uint8_t>(80 + draw(48));
        }
        return arc;
    }

    // The offset of a random arc's first byte.
    size_t arcStart(const Bytes& content)
    {
        std::vector<size_t> starts{0};
        for (size_t i = 0; i + 1 < content.size(); ++i) {
            if ((content[i] & 0x80) == 0) {
                starts.push_back(i + 1);
            }
        }
        return starts[draw(starts.size())];
    }

    std::mt19937_64 engine_{0x2A864886F70D};
};

TEST(ObjectIdentifierText, GeneratedEncodingsAreConvertedAsOpensslConvertsThemOrDeclined)
{
    EncodingGenerator generator;
    size_t converted = 0;
    size_t declinedButConverted = 0;
    constexpr size_t COUNT = 30'000;
    for (size_t i = 0; i < COUNT; ++i) {
        const EncodingGenerator::Encoding encoding = generator.next();
        const openssl::Asn1ObjectPtr object = makeObject(encoding.content);
        ASSERT_TRUE(object);
        const std::optional<std::string> ours = x509::objectIdentifierText(encoding.content);
        const std::optional<std::string> theirs = opensslText(*object);
        const std::string context = ::testing::PrintToString(encoding.content);
        if (ours) {
            ++converted;
            ASSERT_EQ(ours, theirs) << context;
        } else {
            ASSERT_FALSE(encoding.wellFormed) << "declined a well-formed identifier " << context;
            declinedButConverted += theirs.has_value() ? 1 : 0;
        }
        ASSERT_EQ(x509::objectToNumericText(*object), opensslNumericText(*object)) << context;
    }
    // Both outcomes occur often enough for the comparison to mean something.
    EXPECT_GT(converted, COUNT / 3);
    EXPECT_GT(declinedButConverted, COUNT / 50);
}

} // namespace
