/*
 * Checks the CRL decoder from PEM text down to the single fields. A CrlBuilder produces a CRL,
 * parseCrlPem turns its PEM text into an OpenSSL object, and the read functions each extract one
 * part of that object as a plain record. A test edits the fixture's builder first and decodes
 * afterwards, so an edit affects only CRLs decoded after it. Input that must be refused is
 * expected to raise a FormatException, sometimes only in the reader of the part concerned and not
 * in the parser. Some tests also inspect OpenSSL's error queue, which is state shared by the tests
 * of a thread.
 */
#include "attestationlibrary/src/pckparser/CrlDecoding.h"
#include "attestationlibrary/src/pckparser/CrlIssuerConstants.h"
#include "testpki/CrlBuilder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <openssl/err.h>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace movra::zuv::kivo::pckparser {

// Readable failure messages for the records.
void PrintTo(const CrlExtension& extension, std::ostream* out)
{
    *out << "{" << extension.nid << ", \"" << extension.name << "\", " << ::testing::PrintToString(extension.value)
         << "}";
}

// Leaves out the entry's third member, the numeric value of the serial, so two entries that differ
// only there look alike in a failure message.
void PrintTo(const RevokedEntry& entry, std::ostream* out)
{
    *out << "{\"" << entry.revocationDate << "\", " << ::testing::PrintToString(entry.serialNumber) << "}";
}

// GoogleTest finds these overloads by argument-dependent lookup, so they have to stay in the
// namespace of the record types. In the unnamed namespace below they would not be picked up.
void PrintTo(const CrlSignature& signature, std::ostream* out)
{
    *out << "{rawDer " << ::testing::PrintToString(signature.rawDer) << ", r " << ::testing::PrintToString(signature.r)
         << ", s " << ::testing::PrintToString(signature.s) << "}";
}

} // namespace movra::zuv::kivo::pckparser

namespace {

using namespace movra::zuv::kivo::pckparser;
using movra::zuv::testpki::CrlBuilder;
using movra::zuv::testpki::CrlTime;
using movra::zuv::testpki::KeyPair;
using movra::zuv::testpki::pkiName;
using movra::zuv::testpki::TimeForm;
using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr int64_t MAR_29_2019_NOON = 1'553'860'800; // 2019-03-29T12:00:00Z
// Larger than 2^31 - 1 (2'147'483'647), so a time cut down to a signed 32-bit number would not
// come back as this value.
constexpr int64_t JAN_1_2050 = 2'524'608'000;       // 2050-01-01T00:00:00Z
// Below -2^31 (-2'147'483'648), the matching case at the lower end of the 32-bit range.
constexpr int64_t JUL_4_1901 = -2'161'517'970;      // 1901-07-04T10:20:30Z
constexpr int64_t JAN_1_1950 = -631'152'000;        // 1950-01-01T00:00:00Z
// Time functions such as mktime return -1 for failure; a decoder that took this result for an
// error would refuse a valid date.
constexpr int64_t LAST_SECOND_OF_1969 = -1;         // 1969-12-31T23:59:59Z

Bytes text(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

std::string asText(const Bytes& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// Writes upper-case byte pairs with a colon between them, the form in which OpenSSL prints a key
// identifier: {0x0A, 0xBC} becomes "0A:BC". The separator goes before each pair except the first,
// which is recognised by the still empty result.
std::string colonHex(const Bytes& bytes)
{
    std::string out;
    for (const uint8_t byte : bytes) {
        char two[4];
        std::snprintf(two, sizeof two, "%02X", byte);
        out += (out.empty() ? "" : ":") + std::string(two);
    }
    return out;
}

// GoogleTest creates a new fixture object for each test, so edits to the builder do not leak from
// one test into the next. Unedited, the builder yields a CRL with number 1 and an authority key
// identifier, and tests that index the extension list count on these two coming first.
class CrlDecoding : public ::testing::Test {
protected:
    // The error queue belongs to the thread and outlives a test. Without this, the checks that
    // expect an empty queue could fail on an error that an earlier test left behind.
    void SetUp() override { ERR_clear_error(); }

    static const KeyPair& signingKey()
    {
        // Generated at the first call and then shared by the tests of the process, so no test can
        // count on a key of its own.
        static const KeyPair key = KeyPair::generate();
        return key;
    }

    // Encodes the builder as it stands at the moment of the call. A test that needs several looks
    // at the very same CRL keeps the returned pointer instead of calling this again.
    movra::zuv::openssl::X509CrlPtr decode() const { return parseCrlPem(builder.pem()); }

    CrlBuilder builder{signingKey()};
};

// --- parseCrlPem -------------------------------------------------------------------------------

TEST_F(CrlDecoding, ParseDecodesTheFirstCrlBlockAndSkipsTextAroundIt)
{
    // The two CRLs are built alike except for their number, so the number read at the end tells
    // which block was decoded.
    builder.crlNumber = 7;
    const std::string first = builder.pem();
    builder.crlNumber = 8;
    const std::string second = builder.pem();

    const auto crl = parseCrlPem("leading line\n" + first + second + "trailing text");
    ASSERT_NE(crl, nullptr);
    EXPECT_EQ(readCrlNumber(*crl), 7u);
}

// Each row must fail inside parseCrlPem itself. The text of the exception is checked as well, so
// that a refusal for an unrelated reason does not pass.
TEST_F(CrlDecoding, ParseThrowsWithTheOpensslErrorTextWhenThereIsNoCrl)
{
    struct Case {
        const char* name;
        std::string pem;
        const char* reason;
    };
    // In the row with the embedded NUL a complete CRL follows the zero byte. Expecting "no start
    // line" there means that the text counts as ended at the NUL and the CRL behind it is not
    // found.
    const Case cases[] = {
        {"garbage", "this is not a CRL", "no start line"},
        {"empty text", "", "no start line"},
        {"certificate block only", movra::zuv::testpki::pemBlock("CERTIFICATE", Bytes{0x30, 0x00}), "no start line"},
        {"CRL after an embedded NUL", std::string(1, '\0') + builder.pem(), "no start line"},
        {"CRL label around bytes that are no CRL", movra::zuv::testpki::pemBlock("X509 CRL", Bytes{0x02, 0x01, 0x01}),
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous row failed on purpose; an error it left on the queue could otherwise be the
        // one reported for this row.
        ERR_clear_error();
        try {
            parseCrlPem(c.pem);
            // Reached only when nothing was thrown. ADD_FAILURE records the failure without
            // leaving the function, so the remaining rows still run.
            ADD_FAILURE() << "no exception";
        } catch (const FormatException& error) {
            EXPECT_THAT(error.what(), StartsWith("error:")) << "the OpenSSL error text alone";
            EXPECT_THAT(error.what(), HasSubstr(c.reason));
        }
    }
}

// OpenSSL's default passphrase callback prompts on the terminal, which would make an unattended
// run wait for input. The expected "bad password read" is the error raised when a callback
// supplies no passphrase.
TEST_F(CrlDecoding, EncryptedBlockIsRefusedWithoutAskingForAPassphrase)
{
    std::string pem = builder.pem();
    // The headers have to follow the BEGIN line directly, hence the position after the first
    // newline, and the blank line at their end separates them from the body. The body is not
    // really encrypted, which does not matter because the failure comes before any decryption.
    pem.insert(pem.find('\n') + 1,
               "Proc-Type: 4,ENCRYPTED\nDEK-Info: AES-128-CBC,000102030405060708090A0B0C0D0E0F\n\n");
    ERR_clear_error();
    try {
        parseCrlPem(pem);
        ADD_FAILURE() << "no exception";
    } catch (const FormatException& error) {
        EXPECT_THAT(error.what(), HasSubstr("bad password read"));
    }
}

// --- readCrlIssuer -----------------------------------------------------------------------------

TEST_F(CrlDecoding, IssuerPrintedWithoutSpacesEqualsTheMatchingConstant)
{
    // The attributes are listed in encoded order, common name first. The raw text runs from the
    // last encoded attribute to the first, so this name prints as "C=US,...,CN=..." while the
    // other rows print with CN in front.
    movra::zuv::testpki::NameSpec platformCnFirst;
    platformCnFirst.attributes = {{NID_commonName, "Movra ZUV PCK Platform CA"},
                                  {NID_organizationName, "Movra Corporation"},
                                  {NID_localityName, "Brolvik"},
                                  {NID_stateOrProvinceName, "CA"},
                                  {NID_countryName, "US"}};
    struct Case {
        const char* name;
        movra::zuv::testpki::NameSpec issuer;
        const CrlIssuer& constant;
        const char* raw;
    };
    const Case cases[] = {
        {"root CA", pkiName("Movra ZUV Root CA"), ROOT_CA_ISSUER,
         "CN=Movra ZUV Root CA,O=Movra Corporation,L=Brolvik,ST=CA,C=US"},
        {"platform CA", pkiName("Movra ZUV PCK Platform CA"), PCK_PLATFORM_CA_ISSUER,
         "CN=Movra ZUV PCK Platform CA,O=Movra Corporation,L=Brolvik,ST=CA,C=US"},
        {"processor CA", pkiName("Movra ZUV PCK Processor CA"), PCK_PROCESSOR_CA_ISSUER,
         "CN=Movra ZUV PCK Processor CA,O=Movra Corporation,L=Brolvik,ST=CA,C=US"},
        {"platform CA encoded in the other order", platformCnFirst, PCK_PLATFORM_CA_ISSUER,
         "C=US,ST=CA,L=Brolvik,O=Movra Corporation,CN=Movra ZUV PCK Platform CA"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        builder.issuer = c.issuer;
        // The decoded CRL is a temporary that dies at the end of this statement, so the record has
        // to own copies of its texts and must not point into the CRL.
        const CrlIssuer issuer = readCrlIssuer(*decode());
        EXPECT_EQ(issuer.raw, c.raw);
        // The raw texts differ although the next check finds the issuers equal, so equality cannot
        // take raw into account. If it did, none of these decoded issuers would match its
        // constant.
        EXPECT_NE(issuer.raw, c.constant.raw);
        EXPECT_EQ(issuer, c.constant);
        EXPECT_EQ(issuer.commonName, c.constant.commonName);
        EXPECT_EQ(issuer.countryName, "US");
        EXPECT_EQ(issuer.organizationName, "Movra Corporation");
        EXPECT_EQ(issuer.localityName, "Brolvik");
        EXPECT_EQ(issuer.stateName, "CA");
    }
}

TEST_F(CrlDecoding, IssuerAttributesFollowTheNameRules)
{
    // The pointer to member selects the one field that a row checks; the row says nothing about
    // the other fields of the issuer.
    struct Case {
        const char* name;
        movra::zuv::testpki::NameSpec issuer;
        std::string CrlIssuer::*field;
        std::string expected;
    };
    // Two rows have content and still read empty, and in both the UTF-8 text differs in length
    // from the encoded bytes. The BMPString takes 10 bytes for five characters that need 5 in
    // UTF-8; the T61String takes 17 bytes, and its 0xDC needs two in UTF-8, which makes 18. The
    // length 10 is passed explicitly because a string built from the bare literal would end at its
    // first zero byte.
    const Case cases[] = {
        {"organization in other case is kept as it is",
         pkiName("Movra ZUV Root CA").set(NID_organizationName, "movra corporation"), &CrlIssuer::organizationName,
         "movra corporation"},
        {"BMPString common name reads empty",
         pkiName("x").set(NID_commonName, std::string("\0M\0o\0v\0r\0a", 10), V_ASN1_BMPSTRING), &CrlIssuer::commonName,
         ""},
        {"non-ASCII UTF8String common name reads as its UTF-8 text", pkiName("Movra Z\xC3\x9CV Root CA"),
         &CrlIssuer::commonName, "Movra Z\xC3\x9CV Root CA"},
        {"non-ASCII T61String common name reads empty (its UTF-8 text is longer)",
         pkiName("x").set(NID_commonName, "Movra Z\xDCV Root CA", V_ASN1_T61STRING), &CrlIssuer::commonName, ""},
        {"ASCII T61String common name reads as it is",
         pkiName("x").set(NID_commonName, "Movra ZUV Root CA", V_ASN1_T61STRING), &CrlIssuer::commonName,
         "Movra ZUV Root CA"},
        {"missing locality reads empty", pkiName("Movra ZUV Root CA").remove(NID_localityName),
         &CrlIssuer::localityName, ""},
        {"empty state reads empty", pkiName("Movra ZUV Root CA").set(NID_stateOrProvinceName, "", V_ASN1_UTF8STRING),
         &CrlIssuer::stateName, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        builder.issuer = c.issuer;
        const CrlIssuer issuer = readCrlIssuer(*decode());
        EXPECT_EQ(issuer.*c.field, c.expected);
    }

    movra::zuv::testpki::NameSpec twoCommonNames = pkiName("Movra ZUV Root CA");
    // Appended last in encoded order, so it would stand in front in the raw text. A decoder that
    // picked the first common name of the printed form would return this one.
    twoCommonNames.attributes.push_back({NID_commonName, "Second CN"});
    builder.issuer = twoCommonNames;
    EXPECT_EQ(readCrlIssuer(*decode()).commonName, "Movra ZUV Root CA") << "the first entry in encoded order";

    // A name without attributes is an empty SEQUENCE, which is valid, so the reader returns empty
    // fields instead of throwing.
    builder.issuer = movra::zuv::testpki::NameSpec{};
    const CrlIssuer empty = readCrlIssuer(*decode());
    EXPECT_EQ(empty.raw, "");
    EXPECT_EQ(empty, (CrlIssuer{"", "", "", "", "", ""}));
}

// --- readCrlValidity ---------------------------------------------------------------------------

TEST_F(CrlDecoding, ValidityTimesConvertToExactEpochSeconds)
{
    struct Case {
        const char* name;
        CrlTime time;
        int64_t seconds;
    };
    // The rows lie on both sides of 1970 and of the range 1950 to 2049 that UTCTime can express.
    // The last row forces GeneralizedTime on an instant that the first row holds as well, and both
    // must give the same number.
    const Case cases[] = {
        {"UTCTime 2019", CrlTime{MAR_29_2019_NOON}, MAR_29_2019_NOON},
        {"GeneralizedTime 2050", CrlTime{JAN_1_2050}, JAN_1_2050},
        {"GeneralizedTime 1901", CrlTime{JUL_4_1901}, JUL_4_1901},
        {"UTCTime first second of 1950", CrlTime{JAN_1_1950}, JAN_1_1950},
        {"UTCTime last second of 1969", CrlTime{LAST_SECOND_OF_1969}, LAST_SECOND_OF_1969},
        {"GeneralizedTime within the UTCTime years", CrlTime::generalizedTime(MAR_29_2019_NOON), MAR_29_2019_NOON},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        builder.thisUpdate = c.time;
        // Thirty days are 2'592'000 seconds. Passing the form on makes the last row test
        // GeneralizedTime in both fields; for the last second of 1969 the sum is 2'591'999, so
        // that row has one time on each side of zero.
        builder.nextUpdate = CrlTime(c.time.seconds + 30 * 86'400, c.time.form);
        const CrlValidity validity = readCrlValidity(*decode());
        EXPECT_EQ(validity.thisUpdate, c.seconds);
        EXPECT_EQ(validity.nextUpdate, c.seconds + 30 * 86'400);
    }
}

// nextUpdate is optional in the CRL syntax, so the parser accepts its absence and the other
// readers keep working. The requirement is enforced in readCrlValidity alone, and a caller that
// skips it does not learn of the gap.
TEST_F(CrlDecoding, CrlWithoutNextUpdateDecodesButFailsInReadCrlValidity)
{
    builder.nextUpdate.reset();
    const auto crl = decode();
    EXPECT_NO_THROW(readCrlIssuer(*crl));
    EXPECT_THROW(readCrlValidity(*crl), FormatException);
}

TEST_F(CrlDecoding, MalformedTimeFailsInReadCrlValidity)
{
    // One digit short of YYMMDDHHMMSSZ. The decode call stays outside the try block because
    // parsing is expected to succeed; only the conversion of the time may fail.
    builder.nextUpdate = CrlTime::raw(TimeForm::UtcTime, "19032912000Z");
    const auto crl = decode();
    try {
        readCrlValidity(*crl);
        ADD_FAILURE() << "no exception";
    } catch (const FormatException& error) {
        EXPECT_THAT(error.what(), StartsWith("error:"));
    }
}

// --- readCrlExtensions -------------------------------------------------------------------------

TEST_F(CrlDecoding, ExtensionsKeepCrlOrderWithPrintedValuesOnOneLine)
{
    const Bytes keyId = *builder.authorityKeyId;
    const std::string uri = "http://crl.example/pck.crl";
    using movra::zuv::testpki::derTlv;
    // IssuingDistributionPoint ::= SEQUENCE { distributionPoint [0] { fullName [0] { URI [6] }},
    //                                         onlyContainsUserCerts [1] BOOLEAN }
    const Bytes issuingDistributionPoint = derTlv(0x30, [&] {
        // The context tags are written as plain bytes: 0xA0 is a constructed [0], 0x86 a primitive
        // [6] and 0x81 a primitive [1]. The content 0xFF is the DER form of TRUE.
        Bytes content = derTlv(0xA0, derTlv(0xA0, derTlv(0x86, text(uri))));
        const Bytes onlyUserCerts = derTlv(0x81, Bytes{0xFF});
        content.insert(content.end(), onlyUserCerts.begin(), onlyUserCerts.end());
        return content;
    }());
    // A well-formed OCTET STRING under an identifier that OpenSSL does not know, so its bytes must
    // come through untouched.
    const Bytes unknownValue{0x04, 0x02, 0xAB, 0xCD};
    const Bytes commonNameValue{0x0C, 0x01, 'x'};
    // The SEQUENCE announces five content bytes and only one follows. The extension around it is
    // intact, so the CRL still parses and just this value cannot be decoded.
    const Bytes brokenKeyIdentifier{0x30, 0x05, 0x80};
    builder.addExtension("1.2.3.4", unknownValue)
        .addExtension("2.5.29.28", issuingDistributionPoint)
        .addExtension("2.5.4.3", commonNameValue)
        .addExtension("2.5.29.35", brokenKeyIdentifier);

    const std::vector<CrlExtension> extensions = readCrlExtensions(*decode());
    // The builder's own two extensions come first, so the four added above take the indexes 2 to
    // 5. An ASSERT is needed because the lines below index the vector.
    ASSERT_EQ(extensions.size(), 6u);
    // The value is the printed decimal text, not the DER bytes 02 01 01 of the integer.
    EXPECT_EQ(extensions[0], (CrlExtension{NID_crl_number, "X509v3 CRL Number", text("1")}));
    // The key identifier's printed form differs between OpenSSL releases ("keyid:" prefix or not), so only
    // the hexadecimal text and the single line are checked.
    EXPECT_EQ(extensions[1].nid, NID_authority_key_identifier);
    EXPECT_EQ(extensions[1].name, "X509v3 Authority Key Identifier");
    EXPECT_THAT(asText(extensions[1].value), HasSubstr(colonHex(keyId)));
    EXPECT_EQ(asText(extensions[1].value).find_first_of("\r\n"), std::string::npos);
    // An identifier without a NID is reported as 0, which is NID_undef, and its name is the dotted
    // number.
    EXPECT_EQ(extensions[2], (CrlExtension{0, "1.2.3.4", unknownValue})) << "unknown object: raw content";
    EXPECT_EQ(extensions[3].nid, NID_issuing_distribution_point);
    EXPECT_EQ(extensions[3].name, "X509v3 Issuing Distribution Point");
    const std::string printed = asText(extensions[3].value);
    EXPECT_THAT(printed, HasSubstr("URI:" + uri));
    EXPECT_THAT(printed, HasSubstr("Only User Certificates"));
    // OpenSSL prints this extension over several lines, so this check fails if the reader stops
    // joining them.
    EXPECT_EQ(printed.find_first_of("\r\n"), std::string::npos) << printed;
    EXPECT_EQ(extensions[4], (CrlExtension{NID_commonName, "commonName", commonNameValue}))
        << "known object without printer: raw content";
    EXPECT_EQ(extensions[5],
              (CrlExtension{NID_authority_key_identifier, "X509v3 Authority Key Identifier", brokenKeyIdentifier}))
        << "value that does not decode: raw content";
    // The queue was empty when the test began, so an error found here comes from reading this CRL,
    // for instance from the broken key identifier.
    EXPECT_EQ(ERR_peek_error(), 0u) << "tolerated printing errors are not left on the queue";
}

// Only CRL Number and Authority Key Identifier may be marked critical, and no entry extension: the
// reader of the list that holds the refused one names it.
TEST_F(CrlDecoding, CriticalExtensionsThatAreNotActedOnAreRefusedByName)
{
    // This value and the next are well formed, so the refusal can only come from the critical flag
    // and not from a decoding error.
    const Bytes onlyUserCertificates{0x30, 0x03, 0x81, 0x01, 0xFF};
    const Bytes keyCompromise{0x0A, 0x01, 0x01};
    struct Case {
        const char* name;
        std::function<void(CrlBuilder&)> edit;
        std::function<void(const X509_CRL&)> read;
        const char* message;
    };
    const Case cases[] = {
        {"IssuingDistributionPoint",
         [&](CrlBuilder& crl) { crl.addExtension("2.5.29.28", onlyUserCertificates, true); },
         [](const X509_CRL& crl) { readCrlExtensions(crl); },
         "Unsupported critical CRL extension [X509v3 Issuing Distribution Point]"},
        {"UnknownObject",
         [](CrlBuilder& crl) {
             crl.addExtension("1.3.6.1.4.1.99999.1", Bytes{0x05, 0x00}, true);
         },
         [](const X509_CRL& crl) { readCrlExtensions(crl); },
         "Unsupported critical CRL extension [1.3.6.1.4.1.99999.1]"},
        {"EntryReasonCode",
         [&](CrlBuilder& crl) {
             crl.revoke({0x01});
             crl.revoke({0x02});
             // The extension goes to the second of the two entries, so a reader that examines only
             // the first would not refuse the CRL.
             crl.revoked.back().extensions.push_back({"2.5.29.21", keyCompromise, true});
         },
         [](const X509_CRL& crl) { readRevokedEntries(crl); },
         "Unsupported critical CRL entry extension [X509v3 CRL Reason Code]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A builder of its own for each row, because addExtension accumulates: on the shared one
        // the refused extension of an earlier row would still be there and be named first.
        CrlBuilder edited{signingKey()};
        c.edit(edited);
        // Parsing stays outside the try block because the parser has to accept these CRLs; it is
        // the reader that refuses them.
        const movra::zuv::openssl::X509CrlPtr crl = parseCrlPem(edited.pem());
        try {
            c.read(*crl);
            ADD_FAILURE() << "not refused";
        } catch (const FormatException& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
    }
}

TEST_F(CrlDecoding, CrlWithoutExtensionsHasAnEmptyList)
{
    builder.crlNumber.reset();
    builder.authorityKeyId.reset();
    EXPECT_TRUE(readCrlExtensions(*decode()).empty());
}

TEST_F(CrlDecoding, UnknownExtensionWithEmptyValueReadsEmpty)
{
    // The extension's OCTET STRING has no content at all, not even a DER element inside it. The
    // raw fallback must cope with length zero.
    builder.addExtension("1.3.6.1.4.1.99999.1", Bytes{});
    const std::vector<CrlExtension> extensions = readCrlExtensions(*decode());
    ASSERT_EQ(extensions.size(), 3u);
    EXPECT_EQ(extensions[2], (CrlExtension{0, "1.3.6.1.4.1.99999.1", {}}));
}

// --- readRevokedEntries ------------------------------------------------------------------------

// The entry of a non-negative serial as the decoder gives it: its bytes and its value.
RevokedEntry entryOf(std::string revocationDate, Bytes serial)
{
    // Computed in a statement of its own because braced initializers are evaluated from left to
    // right: as the third initializer below, this call would see serial already moved from.
    const auto value = movra::zuv::tolm::parser::x509::SerialNumber::fromMagnitude(false, serial);
    return RevokedEntry{std::move(revocationDate), std::move(serial), value};
}

TEST_F(CrlDecoding, RevokedEntriesKeepCrlOrderSerialBytesAndPrintedDates)
{
    const Bytes twentyBytes(20, 0x5A);
    builder.revoke({0xC0, 0xFF, 0xEE}, CrlTime::utcTime(MAR_29_2019_NOON))
        .revoke({0x01}, CrlTime{JAN_1_2050})
        .revoke(twentyBytes, CrlTime{JUL_4_1901})
        .revoke({0x00, 0x7F}, CrlTime::generalizedTime(MAR_29_2019_NOON + 1));

    const std::vector<RevokedEntry> entries = readRevokedEntries(*decode());
    // Entries come in the order of the calls, not sorted by serial or date. The last serial was
    // given as 00 7F and is expected as 7F, and days below ten are padded with a space, as in "Jan
    // 1".
    const std::vector<RevokedEntry> expected{
        entryOf("Mar 29 12:00:00 2019 GMT", {0xC0, 0xFF, 0xEE}),
        entryOf("Jan  1 00:00:00 2050 GMT", {0x01}),
        entryOf("Jul  4 10:20:30 1901 GMT", twentyBytes),
        entryOf("Mar 29 12:00:01 2019 GMT", {0x7F}),
    };
    EXPECT_EQ(entries, expected);
}

TEST_F(CrlDecoding, EachRevocationDateIsPrintedAloneEvenAfterOneLongerThanALine)
{
    // A fraction of 300 digits prints past the 255 characters that are read back; the rest of that
    // text must not run into the next entry's date.
    const std::string digits(300, '7');
    // The second date has a fraction too, so it is not one of the plain forms and is printed by
    // OpenSSL like the first. It is therefore the entry most exposed to text left over from its
    // predecessor.
    builder.revoke({0x01}, CrlTime::raw(TimeForm::GeneralizedTime, "20190329120000." + digits + "Z"))
        .revoke({0x02}, CrlTime::raw(TimeForm::GeneralizedTime, "20190329120000.5Z"))
        .revoke({0x03}, CrlTime::utcTime(MAR_29_2019_NOON));

    const std::vector<RevokedEntry> entries = readRevokedEntries(*decode());
    ASSERT_EQ(entries.size(), 3u);
    // "Mar 29 12:00:00." takes 16 characters, so 239 of the 300 digits fit into 255. The whole
    // text has 325 characters; the last 70, with the year among them, must be discarded.
    EXPECT_EQ(entries[0].revocationDate, ("Mar 29 12:00:00." + digits + " 2019 GMT").substr(0, 255));
    EXPECT_EQ(entries[1].revocationDate, "Mar 29 12:00:00.5 2019 GMT");
    EXPECT_EQ(entries[2].revocationDate, "Mar 29 12:00:00 2019 GMT");
}

TEST_F(CrlDecoding, RevocationDatesOfEveryFormReadAsOpensslPrintsThem)
{
    // The plain forms are formatted by the decoder itself, the others are printed by OpenSSL; a date
    // that OpenSSL refuses to print (a leap second, February 29 of 2019) reads as empty.
    builder.revoke({0x01}, CrlTime::raw(TimeForm::UtcTime, "190301090807Z"))
        .revoke({0x02}, CrlTime::raw(TimeForm::UtcTime, "161231235960Z"))
        .revoke({0x03}, CrlTime::raw(TimeForm::GeneralizedTime, "00000229120000Z"))
        .revoke({0x04}, CrlTime::raw(TimeForm::UtcTime, "190329120000+0100"))
        .revoke({0x05}, CrlTime::raw(TimeForm::GeneralizedTime, "20190229120000Z"))
        .revoke({0x06}, CrlTime::raw(TimeForm::UtcTime, "1903291200Z"));

    const std::vector<RevokedEntry> entries = readRevokedEntries(*decode());
    // An offset is converted to GMT, so 12:00 at +0100 becomes 11:00. Missing seconds read as 00.
    // The year 0000 counts as a leap year, which makes its February 29 valid, and it prints as a
    // bare 0.
    const std::vector<RevokedEntry> expected{
        entryOf("Mar  1 09:08:07 2019 GMT", {0x01}), entryOf("", {0x02}), entryOf("Feb 29 12:00:00 0 GMT", {0x03}),
        entryOf("Mar 29 11:00:00 2019 GMT", {0x04}), entryOf("", {0x05}), entryOf("Mar 29 12:00:00 2019 GMT", {0x06}),
    };
    EXPECT_EQ(entries, expected);
}

TEST_F(CrlDecoding, RevokedSerialWithLeadingZeroByteIsStoredWithoutIt)
{
    builder.revoke({0xC0, 0xFF, 0xEE}, CrlTime{MAR_29_2019_NOON});
    const Bytes der = builder.der();
    // Tag 02, length 4, then the value. DER integers are signed and 0xC0 has its top bit set, so a
    // zero byte has to precede it or the serial would read as negative.
    const Bytes encodedSerial{0x02, 0x04, 0x00, 0xC0, 0xFF, 0xEE};
    // Establishes the precondition: without the zero byte in the encoding, the check below would
    // pass without showing that anything is removed.
    ASSERT_NE(std::search(der.begin(), der.end(), encodedSerial.begin(), encodedSerial.end()), der.end())
        << "the DER content of the serial is 00 C0 FF EE";

    const std::vector<RevokedEntry> entries = readRevokedEntries(*parseCrlPem(builder.pem()));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].serialNumber, (Bytes{0xC0, 0xFF, 0xEE}));
}

TEST_F(CrlDecoding, CrlWithoutRevokedCertificatesHasAnEmptyList)
{
    EXPECT_TRUE(readRevokedEntries(*decode()).empty());
}

// --- readCrlSignature --------------------------------------------------------------------------

TEST_F(CrlDecoding, SignatureHoldsTheDerBytesAndRAndSInShortestForm)
{
    // One decoded object serves both sides of the comparison, so the test does not rely on two
    // encodings of the builder carrying the same signature bytes.
    const auto crl = decode();
    const CrlSignature signature = readCrlSignature(*crl);

    const ASN1_BIT_STRING* bits = nullptr;
    // A get0 function hands out a pointer that the CRL still owns, so bits and data are valid only
    // while crl lives.
    X509_CRL_get0_signature(crl.get(), &bits, nullptr);
    const unsigned char* data = ASN1_STRING_get0_data(bits);
    EXPECT_EQ(signature.rawDer, Bytes(data, data + ASN1_STRING_length(bits)));
    // Gives r and s at a fixed width of 32 bytes each, with leading zeros where a number is
    // shorter, so the halves are split at 32.
    const Bytes raw = movra::zuv::testpki::derSignatureToRaw(signature.rawDer);
    // Cuts leading zeros, {0x00, 0x01, 0x23} to {0x01, 0x23}. About one number in 256 starts with
    // a zero byte, and a direct comparison with the fixed-width half would then fail now and then.
    auto shortest = [](Bytes::const_iterator begin, Bytes::const_iterator end) {
        return Bytes(std::find_if(begin, end, [](uint8_t b) { return b != 0; }), end);
    };
    EXPECT_EQ(signature.r, shortest(raw.begin(), raw.begin() + 32));
    EXPECT_EQ(signature.s, shortest(raw.begin() + 32, raw.end()));
}

TEST_F(CrlDecoding, SignatureNumbersDropLeadingZeroBytes)
{
    // ECDSA-Sig-Value ::= SEQUENCE { r INTEGER 0x0123, s INTEGER 0x8011 (DER 00 80 11) }
    const Bytes der{0x30, 0x09, 0x02, 0x02, 0x01, 0x23, 0x02, 0x03, 0x00, 0x80, 0x11};
    builder.signatureValue = der;
    // In s the byte 00 is only there because 0x80 has its top bit set; it is not part of the
    // number. r starts with 0x01 and needs no such byte.
    EXPECT_EQ(readCrlSignature(*decode()), (CrlSignature{der, {0x01, 0x23}, {0x80, 0x11}}));
}

TEST_F(CrlDecoding, SignatureThatIsNotDerEcdsaDecodesWithEmptyRAndS)
{
    struct Case {
        const char* name;
        movra::zuv::testpki::SignatureDefect defect;
        std::optional<Bytes> value;
    };
    const Case cases[] = {
        {"SEQUENCE tag replaced", movra::zuv::testpki::SignatureDefect::NotDerEcdsa, std::nullopt},
        {"64 bytes in r||s form", movra::zuv::testpki::SignatureDefect::None, Bytes(64, 0x5A)},
        {"text", movra::zuv::testpki::SignatureDefect::None, text("not a signature")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        builder.signatureDefect = c.defect;
        // Defect and value are both assigned in every pass, so nothing from the previous row
        // remains in the builder.
        builder.signatureValue = c.value;
        const auto crl = decode();
        const CrlSignature signature = readCrlSignature(*crl);
        EXPECT_FALSE(signature.rawDer.empty());
        if (c.value) {
            EXPECT_EQ(signature.rawDer, *c.value);
        } else {
            // This row has no fixed bytes to compare with, so only the first is checked: the SET
            // tag 0x31 in place of the SEQUENCE tag 0x30.
            EXPECT_EQ(signature.rawDer.front(), 0x31);
        }
        EXPECT_TRUE(signature.r.empty());
        EXPECT_TRUE(signature.s.empty());
        // The queue is not cleared between rows, so an error left by one row would also show up in
        // the rows after it.
        EXPECT_EQ(ERR_peek_error(), 0u) << "the decoding error is not left on the queue";
    }
}

TEST_F(CrlDecoding, EmptySignatureGivesThreeEmptyVectors)
{
    builder.signatureDefect = movra::zuv::testpki::SignatureDefect::Empty;
    EXPECT_EQ(readCrlSignature(*decode()), CrlSignature{});
}

// --- readCrlNumber -----------------------------------------------------------------------------

TEST_F(CrlDecoding, CrlNumberIsTheLow32BitsOfTheValue)
{
    struct Case {
        const char* name;
        int64_t value;
        uint32_t expected;
    };
    // Only the low half of the 64-bit pattern remains: 0x1'2345'6789 gives 0x2345'6789, and -1,
    // all ones in two's complement, gives 0xFFFF'FFFF. Different CRL numbers can therefore read
    // the same, which matters to a caller that compares them.
    const Case cases[] = {
        {"one", 1, 1},
        {"zero", 0, 0},
        {"largest 32-bit", 0xFFFF'FFFF, 0xFFFF'FFFF},
        {"above 32 bits", 0x1'2345'6789, 0x2345'6789},
        {"minus one", -1, 0xFFFF'FFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        builder.crlNumber = c.value;
        EXPECT_EQ(readCrlNumber(*decode()), c.expected);
    }
}

TEST_F(CrlDecoding, CrlNumberFailsWhenAbsentDuplicatedOrNotAnInteger)
{
    struct Case {
        const char* name;
        std::optional<int64_t> crlNumber;
        std::optional<Bytes> rawCrlNumber;
    };
    const Case cases[] = {
        {"absent", std::nullopt, std::nullopt},
        {"twice", 1, Bytes{0x02, 0x01, 0x02}},
        {"an OCTET STRING", std::nullopt, Bytes{0x04, 0x01, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        builder.crlNumber = c.crlNumber;
        // addExtension appends, so without this the third row would still carry the second row's
        // number.
        builder.extraExtensions.clear();
        if (c.rawCrlNumber) {
            builder.addExtension("2.5.29.20", *c.rawCrlNumber);
        }
        const auto crl = decode();
        // The list reader does not judge the CRL number: it accepts all three rows, and only
        // readCrlNumber insists on exactly one integer.
        EXPECT_NO_THROW(readCrlExtensions(*crl));
        EXPECT_THROW(readCrlNumber(*crl), FormatException);
    }
}

// --- the whole CRL -----------------------------------------------------------------------------

TEST_F(CrlDecoding, PckCrlDecodesFieldByFieldInTheStoreOrder)
{
    builder.issuer = pkiName("Movra ZUV PCK Processor CA");
    builder.thisUpdate = CrlTime{MAR_29_2019_NOON};
    builder.nextUpdate = CrlTime{MAR_29_2019_NOON + 30 * 86'400};
    builder.crlNumber = 42;
    builder.revoke({0x0A, 0x0B}, CrlTime{MAR_29_2019_NOON - 3600})
        .revoke({0xC0, 0xFF, 0xEE}, CrlTime{MAR_29_2019_NOON});

    // The readers run one after the other on this single object, so none of them may change or use
    // up what a later one reads.
    const auto crl = parseCrlPem(builder.pem());
    EXPECT_EQ(readCrlIssuer(*crl), PCK_PROCESSOR_CA_ISSUER);
    const CrlValidity validity = readCrlValidity(*crl);
    EXPECT_EQ(validity, (CrlValidity{MAR_29_2019_NOON, MAR_29_2019_NOON + 30 * 86'400}));
    // The end of the period is inclusive: 1'556'452'800, which is nextUpdate, is still valid, and
    // one second later is not.
    EXPECT_TRUE(validity.isValid(validity.nextUpdate));
    EXPECT_FALSE(validity.isValid(validity.nextUpdate + 1));
    const std::vector<CrlExtension> extensions = readCrlExtensions(*crl);
    ASSERT_EQ(extensions.size(), 2u);
    EXPECT_EQ(extensions[0].value, text("42"));
    EXPECT_EQ(readRevokedEntries(*crl),
              (std::vector<RevokedEntry>{entryOf("Mar 29 11:00:00 2019 GMT", {0x0A, 0x0B}),
                                         entryOf("Mar 29 12:00:00 2019 GMT", {0xC0, 0xFF, 0xEE})}));
    const CrlSignature signature = readCrlSignature(*crl);
    EXPECT_FALSE(signature.r.empty());
    EXPECT_FALSE(signature.s.empty());
    EXPECT_EQ(readCrlNumber(*crl), 42u);
}

} // namespace
