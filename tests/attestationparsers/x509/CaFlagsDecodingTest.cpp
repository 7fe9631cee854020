// Basic constraints and key usage read from the DER each extension keeps: the DER forms that
// decode, the ones that do not, and the flags of the test PKI's certificates through both
// certificate decoders.
#include "attestationparsers/x509/BasicConstraints.h"
#include "attestationparsers/x509/CertificateDecoding.h"
#include "attestationparsers/x509/KeyUsage.h"
#include "testpki/CertificateBuilder.h"

#include <gtest/gtest.h>

#include <openssl/obj_mac.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

namespace x509 = movra::zuv::tolm::parser::x509;
using movra::zuv::testpki::Bytes;
using movra::zuv::testpki::CertificateBuilder;

// One encoding and what the decoder must make of it. An empty expected means the decoder has to
// refuse the input, which is not the same as a decoded value with default fields: 30 00 decodes to
// "no CA", while no input at all decodes to nothing.
struct BasicConstraintsCase {
    const char* name;
    Bytes der;
    std::optional<x509::BasicConstraints> expected;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of the row type. Without it a failing row would be printed as raw bytes.
void PrintTo(const BasicConstraintsCase& row, std::ostream* out)
{
    *out << row.name;
}

// Keeps "no path length" apart from "path length zero": ca() leaves the optional empty, ca(0)
// fills it with 0, and the two must not compare equal.
x509::BasicConstraints ca(std::optional<uint64_t> pathLength = std::nullopt)
{
    return {true, pathLength};
}

// Accepted encodings come first, refused ones after the blank line. In 30 06 01 01 FF 02 01 00 the
// sequence holds six octets: BOOLEAN true, then INTEGER 0. A path length of 128 needs the octets
// 00 80, because 80 alone would be negative. The largest accepted value is 00 and eight FF octets;
// 01 and eight 00 octets is 2^64, one too many for uint64_t. DER writes true as FF and leaves out
// a default false, so 01 and a written-out 00 are both refused.
const BasicConstraintsCase BASIC_CONSTRAINTS_CASES[] = {
    {"EmptySequenceIsNoCa", {0x30, 0x00}, x509::BasicConstraints{}},
    {"CaTrue", {0x30, 0x03, 0x01, 0x01, 0xFF}, ca()},
    {"CaTruePathLengthZero", {0x30, 0x06, 0x01, 0x01, 0xFF, 0x02, 0x01, 0x00}, ca(0)},
    {"PathLength128WithItsSignOctet", {0x30, 0x07, 0x01, 0x01, 0xFF, 0x02, 0x02, 0x00, 0x80}, ca(128)},
    {"PathLengthOf64Bits",
     {0x30, 0x0E, 0x01, 0x01, 0xFF, 0x02, 0x09, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
     ca(UINT64_MAX)},
    {"PathLengthWithoutCa", {0x30, 0x03, 0x02, 0x01, 0x02}, x509::BasicConstraints{false, 2}},

    {"NoInput", {}, std::nullopt},
    {"OctetStringInsteadOfSequence", {0x04, 0x01, 0xFF}, std::nullopt},
    {"OctetAfterSequence", {0x30, 0x00, 0x00}, std::nullopt},
    {"SequenceLongerThanInput", {0x30, 0x03, 0x01, 0x01}, std::nullopt},
    {"CaTrueAsOne", {0x30, 0x03, 0x01, 0x01, 0x01}, std::nullopt},
    {"CaFalseWrittenOut", {0x30, 0x03, 0x01, 0x01, 0x00}, std::nullopt},
    {"BooleanOfTwoOctets", {0x30, 0x04, 0x01, 0x02, 0xFF, 0xFF}, std::nullopt},
    {"PathLengthBeforeCa", {0x30, 0x06, 0x02, 0x01, 0x00, 0x01, 0x01, 0xFF}, std::nullopt},
    {"PathLengthNegative", {0x30, 0x06, 0x01, 0x01, 0xFF, 0x02, 0x01, 0xFF}, std::nullopt},
    {"PathLengthWithNeedlessLeadingZero", {0x30, 0x07, 0x01, 0x01, 0xFF, 0x02, 0x02, 0x00, 0x01}, std::nullopt},
    {"PathLengthEmpty", {0x30, 0x05, 0x01, 0x01, 0xFF, 0x02, 0x00}, std::nullopt},
    {"PathLengthAbove64Bits",
     {0x30, 0x0E, 0x01, 0x01, 0xFF, 0x02, 0x09, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
     std::nullopt},
    {"FieldAfterPathLength", {0x30, 0x08, 0x01, 0x01, 0xFF, 0x02, 0x01, 0x00, 0x05, 0x00}, std::nullopt},
};

class BasicConstraintsDecoding : public testing::TestWithParam<BasicConstraintsCase> {};

// The two outcomes are compared in steps, so a failure names the field that differs.
TEST_P(BasicConstraintsDecoding, GivesTheValueOfExactlyTheDerForms)
{
    const std::optional<x509::BasicConstraints> decoded = x509::decodeBasicConstraints(GetParam().der);
    // This must be an ASSERT: if only one side held a value, the checks below would dereference an
    // empty expected.
    ASSERT_EQ(decoded.has_value(), GetParam().expected.has_value());
    // When both sides are empty the row is a correctly refused encoding, and there is nothing more
    // to compare.
    if (decoded) {
        EXPECT_EQ(decoded->isCa, GetParam().expected->isCa);
        EXPECT_EQ(decoded->pathLength, GetParam().expected->pathLength);
    }
}

INSTANTIATE_TEST_SUITE_P(Encodings, BasicConstraintsDecoding, testing::ValuesIn(BASIC_CONSTRAINTS_CASES),
                         [](const auto& row) { return std::string(row.param.name); });

// The expected mask may be 0 and still be a value: the NoBits row decodes to an empty set of
// usages, whereas refused rows give no mask.
struct KeyUsageCase {
    const char* name;
    Bytes der;
    std::optional<uint16_t> expected;
};

void PrintTo(const KeyUsageCase& row, std::ostream* out)
{
    *out << row.name;
}

constexpr uint16_t CERT_AND_CRL_SIGN = x509::key_usage::KEY_CERT_SIGN | x509::key_usage::CRL_SIGN;

// The octet after the length counts the unused low bits of the last octet. Bits are numbered from
// the top of the first octet, and bit n becomes 1 << n in the mask: in 03 03 07 00 80 the top bit
// of the second octet is bit 8, giving 1 << 8. DER drops trailing zero bits, so 00 06 is refused
// where 01 06 is accepted, and unused bits must be zero, which 01 07 breaks. The three-octet row
// sets bit 16, which no longer fits into uint16_t.
const KeyUsageCase KEY_USAGE_CASES[] = {
    {"KeyCertSignAndCrlSign", {0x03, 0x02, 0x01, 0x06}, CERT_AND_CRL_SIGN},
    {"DigitalSignature", {0x03, 0x02, 0x07, 0x80}, x509::key_usage::DIGITAL_SIGNATURE},
    {"DecipherOnlyInTheSecondOctet", {0x03, 0x03, 0x07, 0x00, 0x80}, uint16_t{1u << 8}},
    {"NoBits", {0x03, 0x01, 0x00}, uint16_t{0}},

    {"NoInput", {}, std::nullopt},
    {"OctetStringInsteadOfBitString", {0x04, 0x02, 0x01, 0x06}, std::nullopt},
    {"OctetAfterBitString", {0x03, 0x02, 0x01, 0x06, 0x00}, std::nullopt},
    {"NoUnusedBitCount", {0x03, 0x00}, std::nullopt},
    {"UnusedBitsWithoutBits", {0x03, 0x01, 0x01}, std::nullopt},
    {"UnusedBitCountEight", {0x03, 0x02, 0x08, 0x06}, std::nullopt},
    {"TrailingZeroBitKept", {0x03, 0x02, 0x00, 0x06}, std::nullopt},
    {"UnusedBitSet", {0x03, 0x02, 0x01, 0x07}, std::nullopt},
    {"ThreeOctetsOfBits", {0x03, 0x04, 0x07, 0x00, 0x00, 0x80}, std::nullopt},
};

class KeyUsageDecoding : public testing::TestWithParam<KeyUsageCase> {};

TEST_P(KeyUsageDecoding, GivesTheMaskOfExactlyTheDerForms)
{
    // Comparing the optionals directly checks presence and value together, so a mask of 0 does not
    // pass for a refusal.
    EXPECT_EQ(x509::decodeKeyUsage(GetParam().der), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Encodings, KeyUsageDecoding, testing::ValuesIn(KEY_USAGE_CASES),
                         [](const auto& row) { return std::string(row.param.name); });

x509::Extension keyUsageExtension(Bytes der)
{
    return x509::Extension(NID_key_usage, "X509v3 Key Usage", {}, std::move(der));
}

x509::Extension basicConstraintsExtension(Bytes der)
{
    return x509::Extension(NID_basic_constraints, "X509v3 Basic Constraints", {}, std::move(der));
}

// The lookups are tried on lists holding one, two and no extensions of the wanted kind.
TEST(CaFlagsLookup, OnlyTheOneExtensionOfItsKindIsRead)
{
    const x509::Extension caTrue = basicConstraintsExtension({0x30, 0x03, 0x01, 0x01, 0xFF});
    const x509::Extension noCa = basicConstraintsExtension({0x30, 0x00});
    const x509::Extension signing = keyUsageExtension({0x03, 0x02, 0x01, 0x06});
    const x509::Extension noBits = keyUsageExtension({0x03, 0x01, 0x00});

    const std::vector<x509::Extension> once{noCa, signing};
    ASSERT_TRUE(x509::findBasicConstraints(once).has_value());
    // A value whose isCa is false says the extension is there and denies the role; an empty result
    // says there is no single such extension.
    EXPECT_FALSE(x509::findBasicConstraints(once)->isCa);
    EXPECT_EQ(x509::findKeyUsage(once), CERT_AND_CRL_SIGN);

    // Both kinds occur twice with different contents. A lookup taking the first or the last match
    // would return a value here, so the empty results show that duplicates are refused rather than
    // resolved.
    const std::vector<x509::Extension> twice{noCa, signing, caTrue, noBits};
    EXPECT_FALSE(x509::findBasicConstraints(twice).has_value());
    EXPECT_FALSE(x509::findKeyUsage(twice).has_value());

    const std::vector<x509::Extension> none{
        x509::Extension(NID_subject_key_identifier, "X509v3 Subject Key Identifier", {}, {0x04, 0x01, 0x00})};
    EXPECT_FALSE(x509::findBasicConstraints(none).has_value());
    EXPECT_FALSE(x509::findKeyUsage(none).has_value());
}

// The flags a preset certificate must carry. An empty pathLength means that the extension is
// present but sets no limit.
struct PresetCase {
    const char* name;
    CertificateBuilder builder;
    bool isCa;
    std::optional<uint64_t> pathLength;
    uint16_t keyUsage;
};

void PrintTo(const PresetCase& row, std::ostream* out)
{
    *out << row.name;
}

class PresetFlags : public testing::TestWithParam<PresetCase> {};

TEST_P(PresetFlags, ReadTheSameThroughBothDecoders)
{
    const std::string pem = GetParam().builder.selfSigned().pem;
    const std::optional<x509::Certificate> fast = x509::decodeCertificateFast(pem);
    // Stops the test before the loop dereferences a declined result.
    ASSERT_TRUE(fast.has_value());
    for (const x509::Certificate& certificate : {*fast, x509::decodeCertificateFull(pem)}) {
        const auto constraints = x509::findBasicConstraints(certificate.getExtensions());
        ASSERT_TRUE(constraints.has_value());
        EXPECT_EQ(constraints->isCa, GetParam().isCa);
        EXPECT_EQ(constraints->pathLength, GetParam().pathLength);
        EXPECT_EQ(x509::findKeyUsage(certificate.getExtensions()), GetParam().keyUsage);
    }
}

constexpr uint16_t SIGNING_USAGE = x509::key_usage::DIGITAL_SIGNATURE | 1u << 1; // and nonRepudiation

// The path lengths follow the hierarchy: 1 lets the root have one level of CAs below it, and 0
// lets the platform and processor CAs issue end certificates only. The two end certificates are no
// CAs and carry the signing usage instead.
INSTANTIATE_TEST_SUITE_P(
    Roles, PresetFlags,
    testing::Values(PresetCase{"RootCa", CertificateBuilder::rootCa(), true, 1, CERT_AND_CRL_SIGN},
                    PresetCase{"PlatformCa", CertificateBuilder::platformCa(), true, 0, CERT_AND_CRL_SIGN},
                    PresetCase{"ProcessorCa", CertificateBuilder::processorCa(), true, 0, CERT_AND_CRL_SIGN},
                    PresetCase{"TcbSigning", CertificateBuilder::tcbSigning(), false, std::nullopt, SIGNING_USAGE},
                    PresetCase{"PckCertificate", CertificateBuilder::pckCertificate(), false, std::nullopt,
                               SIGNING_USAGE}),
    [](const auto& row) { return std::string(row.param.name); });

} // namespace
