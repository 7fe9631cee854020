/*
 * Checks the readers that turn OpenSSL objects into plain values: epoch seconds, byte strings,
 * dotted text and extension fields. Each test builds its input in memory, through OpenSSL calls or
 * the DER writer, and compares the reader's result with a literal or with the bytes put in. The
 * smart pointers own the OpenSSL objects, so the readers get references only.
 */
#include "attestationparsers/x509/OpensslReaders.h"
#include "opensslhelpers/OpensslTypes.h"
#include "testpki/DerWriter.h"
#include "testpki/KeyPair.h"

#include <gtest/gtest.h>

namespace {

namespace x509 = movra::zuv::tolm::parser::x509;
namespace openssl = movra::zuv::openssl;
namespace der = movra::zuv::testpki::der;
using movra::zuv::testpki::Bytes;

openssl::Asn1TimePtr timeFromText(int type, const std::string& text)
{
    // ASN1_STRING_set stores the text without parsing it, so malformed text such as "yesterday"
    // reaches the reader too.
    openssl::Asn1TimePtr time(ASN1_STRING_type_new(type));
    ASN1_STRING_set(time.get(), text.data(), static_cast<int>(text.size()));
    return time;
}

TEST(OpensslReaders, TimeConversionIsExact)
{
    struct Case {
        const char* name;
        int type;
        const char* text;
        int64_t seconds;
    };
    // A UTCTime has a two-digit year, where 50 to 99 mean 19xx: 69 is 1969, one second before the
    // epoch. As -1 is thus a valid result, failure has to be an empty optional.
    const Case cases[] = {
        {"last second of 1969", V_ASN1_UTCTIME, "691231235959Z", -1},
        {"GeneralizedTime after 2049", V_ASN1_GENERALIZEDTIME, "20500101000000Z", 2'524'608'000},
        {"last second of the year 9999", V_ASN1_GENERALIZEDTIME, "99991231235959Z", 253'402'300'799},
        {"first second of the year 1", V_ASN1_GENERALIZEDTIME, "00010101000000Z", -62'135'596'800},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(x509::asn1TimeToEpochSeconds(*timeFromText(c.type, c.text)), c.seconds) << c.name;
    }
}

TEST(OpensslReaders, UnreadableTimeIsAbsent)
{
    EXPECT_FALSE(x509::asn1TimeToEpochSeconds(*timeFromText(V_ASN1_UTCTIME, "yesterday")).has_value());
}

TEST(OpensslReaders, NumbersInShortestBigEndianForm)
{
    // BN_new gives zero, whose shortest form is no bytes at all, not a single 0x00.
    const openssl::BignumPtr zero(BN_new());
    EXPECT_TRUE(x509::bignumToShortestBytes(*zero).empty());

    const Bytes magnitude{0x00, 0x80, 0x01};
    const openssl::BignumPtr number(BN_bin2bn(magnitude.data(), static_cast<int>(magnitude.size()), nullptr));
    EXPECT_EQ(x509::bignumToShortestBytes(*number), (Bytes{0x80, 0x01}));

    // A DER INTEGER is signed: 0xC0 has its top bit set, so a 0x00 goes in front and the length
    // becomes 4. The reader must drop that byte again.
    const Bytes encoded = der::unsignedInteger(Bytes{0xC0, 0xFF, 0xEE});
    EXPECT_EQ(encoded, (Bytes{0x02, 0x04, 0x00, 0xC0, 0xFF, 0xEE}));
    // d2i_ASN1_INTEGER advances the pointer it is given, hence a separate cursor.
    const unsigned char* cursor = encoded.data();
    const openssl::Asn1IntegerPtr integer(d2i_ASN1_INTEGER(nullptr, &cursor, static_cast<long>(encoded.size())));
    ASSERT_TRUE(integer);
    EXPECT_EQ(x509::asn1IntegerToShortestBytes(*integer), (Bytes{0xC0, 0xFF, 0xEE}));
}

TEST(OpensslReaders, EcdsaSignatureDecoding)
{
    const Bytes shortR =
        der::sequence({der::unsignedInteger(Bytes{0x00, 0x7F, 0x01}), der::unsignedInteger(Bytes(32, 0xAA))});
    const auto parts = x509::decodeEcdsaSignature(shortR);
    ASSERT_TRUE(parts.has_value());
    // r keeps its two bytes and is not padded to the 32 of s.
    EXPECT_EQ(parts->r, (Bytes{0x7F, 0x01}));
    EXPECT_EQ(parts->s, Bytes(32, 0xAA));
    EXPECT_FALSE(x509::decodeEcdsaSignature({}).has_value());
    // 0x31 is the tag of a SET, where a signature needs a SEQUENCE, 0x30.
    EXPECT_FALSE(x509::decodeEcdsaSignature(Bytes{0x31, 0x00}).has_value());
}

TEST(OpensslReaders, ObjectTextIsDottedDecimal)
{
    // The 1 makes OBJ_txt2obj accept numeric text only. OpenSSL has a name for this identifier,
    // yet digits are expected.
    const openssl::Asn1ObjectPtr known(OBJ_txt2obj("2.5.29.15", 1));
    EXPECT_EQ(x509::objectToNumericText(*known), "2.5.29.15");
    const openssl::Asn1ObjectPtr unknown(OBJ_txt2obj("2.25.7304.1.13.1.2.18", 1));
    EXPECT_EQ(x509::objectToNumericText(*unknown), "2.25.7304.1.13.1.2.18");
}

TEST(OpensslReaders, ExtensionFieldsOfUnknownObject)
{
    const Bytes value = der::sequence({der::integer(1)});
    const openssl::Asn1ObjectPtr object(OBJ_txt2obj("1.3.6.1.4.1.99999.2", 1));
    const openssl::Asn1OctetStringPtr data(ASN1_OCTET_STRING_new());
    ASN1_OCTET_STRING_set(data.get(), value.data(), static_cast<int>(value.size()));
    // The extension takes copies of object and data, so all three pointers free their own.
    const openssl::X509ExtensionPtr extension(X509_EXTENSION_create_by_OBJ(nullptr, object.get(), 0, data.get()));
    const auto fields = x509::readExtensionFields(*extension);
    ASSERT_TRUE(fields.has_value());
    // 0 is NID_undef; the name is then the dotted text.
    EXPECT_EQ(fields->nid, 0);
    EXPECT_EQ(fields->name, "1.3.6.1.4.1.99999.2");
    EXPECT_EQ(fields->value, value);
}

} // namespace
