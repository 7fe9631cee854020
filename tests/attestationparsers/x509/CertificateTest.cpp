/*
 * Tests how PEM text becomes a Certificate, by issuing certificates from a test PKI with one
 * property changed and comparing the parsed fields, or the type and message of the exception.
 * Issued certificates are signed under a root that the suite shares through the CertificateParse
 * fixture. Expected signed bytes are cut out of the issued DER by a small reader in this file, and
 * signatures are verified with OpenSSL directly, so the parser is not measured against itself.
 * Parameterised suites cover unreadable text, serial numbers, validity times, missing extensions
 * and critical flags.
 */
#include "attestationparsers/x509/Certificate.h"
#include "attestationparsers/ParserExceptions.h"
#include "testpki/CertificateBuilder.h"
#include "testpki/DerWriter.h"
#include "testpki/StandardPki.h"

#include <openssl/evp.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>

namespace {

using movra::zuv::testpki::Bytes;
using movra::zuv::testpki::CertificateBuilder;
using movra::zuv::testpki::CertificateTime;
using movra::zuv::testpki::CriticalFlag;
using movra::zuv::testpki::IssuedCertificate;
using movra::zuv::testpki::KeyPair;
using movra::zuv::testpki::RequiredExtension;
using movra::zuv::testpki::TimeEncoding;
using movra::zuv::tolm::parser::FormatException;
using movra::zuv::tolm::parser::InvalidExtensionException;
using movra::zuv::tolm::parser::x509::Certificate;
using movra::zuv::tolm::parser::x509::Extension;
using testing::HasSubstr;
using testing::StartsWith;
using testing::StrEq;
using testing::ThrowsMessage;
namespace der = movra::zuv::testpki::der;

std::string bytesText(const Bytes& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// The elements of a DER SEQUENCE, each as its full TLV (enough DER reading to take a certificate
// apart independently of OpenSSL).
std::vector<Bytes> sequenceElements(const Bytes& der)
{
    // Reads a DER length and moves position past it. A byte below 80 is the length itself;
    // otherwise its low seven bits say how many length bytes follow, highest first: 82 01 0A means
    // two bytes, giving 0x010A = 266. at() throws where the data ends too soon.
    const auto readLength = [&](size_t& position) {
        size_t length = der.at(position++);
        if (length & 0x80) {
            const size_t count = length & 0x7F;
            length = 0;
            for (size_t i = 0; i < count; ++i) {
                length = (length << 8) | der.at(position++);
            }
        }
        return length;
    };
    // Skips the outer tag without checking it, so the caller has to pass a SEQUENCE.
    size_t position = 1;
    const size_t end = readLength(position) + position;
    std::vector<Bytes> elements;
    while (position < end) {
        // start stays on the tag, so each element is copied with its tag and length. For the first
        // element of a certificate these are exactly the bytes the issuer signed.
        const size_t start = position++;
        const size_t length = readLength(position);
        position += length;
        elements.emplace_back(der.begin() + static_cast<std::ptrdiff_t>(start),
                              der.begin() + static_cast<std::ptrdiff_t>(position));
    }
    return elements;
}

bool verifiesWith(const KeyPair& key, const Bytes& message, const Bytes& derSignature)
{
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    // OpenSSL hashes the message with SHA-256 and checks the signature. Only 1 means valid, as
    // failures can be 0 or negative, hence the comparison instead of a plain truth test. There is
    // no early return, so the context is freed whatever the outcome.
    const bool valid =
        EVP_DigestVerifyInit(context, nullptr, EVP_sha256(), nullptr, key.get()) == 1 &&
        EVP_DigestVerify(context, derSignature.data(), derSignature.size(), message.data(), message.size()) == 1;
    EVP_MD_CTX_free(context);
    return valid;
}

// Holds one self-signed root for all tests of a suite. googletest calls the two static functions
// for each suite that derives from this class as well, so every such suite gets a root of its own,
// and the pointer is valid only between the two calls.
class CertificateParse : public testing::Test {
protected:
    static void SetUpTestSuite() { root_ = new IssuedCertificate(CertificateBuilder::rootCa().selfSigned()); }
    static void TearDownTestSuite()
    {
        delete root_;
        root_ = nullptr;
    }
    static const IssuedCertificate& root() { return *root_; }

private:
    static IssuedCertificate* root_;
};

IssuedCertificate* CertificateParse::root_ = nullptr;

TEST_F(CertificateParse, EveryFieldIsCopiedOut)
{
    const KeyPair key = KeyPair::generate();
    const IssuedCertificate issued = CertificateBuilder::tcbSigning()
                                         .key(key)
                                         .serial({0x12, 0x34, 0x56})
                                         .validity(1'600'000'000, 1'900'000'000)
                                         .issuedBy(root());
    const Certificate certificate(issued.pem);

    EXPECT_EQ(certificate.getVersion(), 3);
    EXPECT_EQ(certificate.getSerialNumber(), (Bytes{0x12, 0x34, 0x56}));
    EXPECT_EQ(certificate.getSubject().getCommonName(), "Movra ZUV TCB Signing");
    EXPECT_EQ(certificate.getSubject().getOrganizationName(), "Movra Corporation");
    EXPECT_EQ(certificate.getIssuer().getCommonName(), "Movra ZUV Root CA");
    EXPECT_EQ(certificate.getValidity().getNotBeforeTime(), 1'600'000'000);
    EXPECT_EQ(certificate.getValidity().getNotAfterTime(), 1'900'000'000);
    // The key comes out as the whole uncompressed point, with its leading marker byte.
    EXPECT_EQ(certificate.getPubKey(), key.publicKeyUncompressed());
    EXPECT_EQ(certificate.getPem(), issued.pem);

    // A certificate is a SEQUENCE of three elements: the signed part, the signature algorithm, and
    // the signature as a BIT STRING.
    const std::vector<Bytes> parts = sequenceElements(issued.der);
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(certificate.getInfo(), parts[0]) << "info is the DER of the TBSCertificate";
    // Skipping three bytes is enough because a DER signature of two 32-byte integers has at most
    // 72 bytes. With the unused-bits byte that is 73, below the 128 where the length would need
    // more than one byte.
    const Bytes signatureBits(parts[2].begin() + 3, parts[2].end()); // tag, one-byte length, unused bits
    EXPECT_EQ(certificate.getSignature().getRawDer(), signatureBits);
    EXPECT_TRUE(verifiesWith(root().keyPair, certificate.getInfo(), certificate.getSignature().getRawDer()));

    const Bytes rs = movra::zuv::testpki::derSignatureToRaw(certificate.getSignature().getRawDer());
    Bytes r = certificate.getSignature().getR();
    Bytes s = certificate.getSignature().getS();
    // getR and getS return the shortest form, so an r below 2^248 has 31 bytes or fewer. The
    // missing zeros go back in front before the comparison with the fixed 32-byte halves; the
    // subtraction relies on neither being longer than 32 bytes.
    r.insert(r.begin(), 32 - r.size(), 0);
    s.insert(s.begin(), 32 - s.size(), 0);
    EXPECT_EQ(Bytes(rs.begin(), rs.begin() + 32), r);
    EXPECT_EQ(Bytes(rs.begin() + 32, rs.end()), s);
}

TEST_F(CertificateParse, ParseEqualsConstructorAndIgnoresPemInEquality)
{
    const Certificate constructed(root().pem);
    EXPECT_TRUE(Certificate::parse(root().pem) == constructed);

    // The leading text is kept in getPem but is no part of the decoded certificate, so the two
    // objects differ in their text and are still equal.
    const Certificate withLeadingText("leading text\n" + root().pem);
    EXPECT_NE(withLeadingText.getPem(), constructed.getPem());
    EXPECT_TRUE(withLeadingText == constructed);

    // Another root built from the same settings shares its names with the first, so equality has
    // to rest on more than those.
    const Certificate other(CertificateBuilder::rootCa().selfSigned().pem);
    EXPECT_FALSE(other == constructed);
}

TEST_F(CertificateParse, CopiesAndMovesKeepEveryField)
{
    const Certificate original(root().pem);
    Certificate copy = original;
    EXPECT_TRUE(copy == original);
    EXPECT_EQ(copy.getPem(), original.getPem());
    Certificate moved = std::move(copy);
    EXPECT_TRUE(moved == original);
    // Starts out as an empty certificate, so the assignment has to replace its default fields.
    Certificate assigned;
    assigned = moved;
    EXPECT_TRUE(assigned == original);
    EXPECT_EQ(assigned.getExtensions().size(), original.getExtensions().size());
}

TEST(CertificateDefault, IsEmpty)
{
    // A certificate that was never parsed can still be read: its getters give zeros and empty
    // values. Version 0 tells it apart from the version 3 certificates parsed in these tests.
    const Certificate empty;
    EXPECT_EQ(empty.getVersion(), 0);
    EXPECT_TRUE(empty.getSerialNumber().empty());
    EXPECT_TRUE(empty.getSubject().getRaw().empty());
    EXPECT_TRUE(empty.getIssuer().getCommonName().empty());
    EXPECT_EQ(empty.getValidity().getNotBeforeTime(), 0);
    EXPECT_EQ(empty.getValidity().getNotAfterTime(), 0);
    EXPECT_TRUE(empty.getExtensions().empty());
    EXPECT_TRUE(empty.getSignature().getRawDer().empty());
    EXPECT_TRUE(empty.getPubKey().empty());
    EXPECT_TRUE(empty.getInfo().empty());
    EXPECT_TRUE(empty.getPem().empty());
}

TEST_F(CertificateParse, FirstBlockIsReadAfterLeadingTextAndTheRestIgnored)
{
    const IssuedCertificate second = CertificateBuilder::tcbSigning().issuedBy(root());
    const std::string text = "Subject: some tool's header\nmore text\n" + root().pem + second.pem + "trailer\n";
    const Certificate certificate(text);
    EXPECT_EQ(certificate.getSubject().getCommonName(), "Movra ZUV Root CA");
    // Only the first block is decoded, yet getPem returns everything that was passed in. Code that
    // uses it must not expect a single block.
    EXPECT_EQ(certificate.getPem(), text) << "the whole text, both blocks included";
}

struct UnreadableTextCase {
    const char* name;
    std::string text;
};

class CertificateUnreadableText : public testing::TestWithParam<UnreadableTextCase> {};

TEST_P(CertificateUnreadableText, ThrowsPemReadFailure)
{
    // Only the start of the message is compared, which leaves what follows it open.
    EXPECT_THAT([] { Certificate certificate(GetParam().text); },
                ThrowsMessage<FormatException>(StartsWith("PEM_read_bio_X509 failed ")));
}

// Test parameters are built before any suite is set up, when CertificateParse::root() has no
// certificate to give yet, so the text cases need a root from elsewhere.
std::string rootPemForTextCases()
{
    // Static so that each call returns the same text. TruncatedBlock takes the text from one call
    // and its size from another, and a newly signed root could have another length.
    static const std::string pem = CertificateBuilder::rootCa().selfSigned().pem;
    return pem;
}

std::string withBrokenBase64(std::string pem)
{
    // find gives the end of the BEGIN line, so this replaces the tenth character of the first
    // base64 line. '*' is not in the base64 alphabet, and the BEGIN and END lines stay intact, so
    // it is the content that cannot be decoded.
    pem[pem.find('\n') + 10] = '*';
    return pem;
}

// BlockAfterEmbeddedNul passes the length 5 explicitly, as the string would otherwise stop before
// its NUL. The certificate after the NUL is intact, and the expected failure shows that it is not
// reached.
INSTANTIATE_TEST_SUITE_P(
    Texts, CertificateUnreadableText,
    testing::Values(UnreadableTextCase{"Empty", ""}, UnreadableTextCase{"NoBlock", "just some text\n"},
                    UnreadableTextCase{"OnlyTheEndLine", "-----END CERTIFICATE-----\n"},
                    UnreadableTextCase{"BlockAfterEmbeddedNul", std::string("junk\0", 5) + rootPemForTextCases()},
                    UnreadableTextCase{"BrokenBase64", withBrokenBase64(rootPemForTextCases())},
                    UnreadableTextCase{"TruncatedBlock",
                                       rootPemForTextCases().substr(0, rootPemForTextCases().size() / 2)}),
    [](const testing::TestParamInfo<UnreadableTextCase>& param) { return std::string(param.param.name); });

TEST_F(CertificateParse, SignatureBitStringMustNotBeEmpty)
{
    // An empty signature has a message of its own, different from the one for bytes that do not
    // decode.
    const IssuedCertificate issued = CertificateBuilder::tcbSigning().signatureValue({}).issuedBy(root());
    EXPECT_THAT([&] { Certificate certificate(issued.pem); },
                ThrowsMessage<FormatException>(StrEq("Signature should not be empty")));
}

TEST_F(CertificateParse, SignatureMustBeDerEcdsa)
{
    // None of these is an ECDSA signature: 31 00 is a SET instead of a SEQUENCE, 30 03 02 01
    // announces three content bytes but has two, and 01 02 03 starts with another tag and is cut
    // short as well.
    for (const Bytes& value : {Bytes{0x31, 0x00}, Bytes{0x30, 0x03, 0x02, 0x01}, Bytes{0x01, 0x02, 0x03}}) {
        const IssuedCertificate issued = CertificateBuilder::tcbSigning().signatureValue(value).issuedBy(root());
        EXPECT_THAT([&] { Certificate certificate(issued.pem); },
                    ThrowsMessage<FormatException>(StrEq("Invalid certificate signature value: NULL")));
    }
}

TEST_F(CertificateParse, ShortRKeepsItsShortestFormAndTheFullDer)
{
    // A real signature over the certificate's own TBS whose r is below 2^248.
    const KeyPair subjectKey = KeyPair::generate();
    // The key is fixed because the builder issues twice, and both certificates must have the same
    // signed part: the signature is made over the first one's and placed in the second.
    const CertificateBuilder builder = CertificateBuilder::tcbSigning().key(subjectKey);
    const Bytes info = Certificate(builder.issuedBy(root()).pem).getInfo();
    Bytes shortRSignature;
    // About one signature in 256 has an r whose top byte is zero. The chance that 20,000 attempts
    // find none is (255/256)^20000, around 10^-34, so the limit only keeps the loop from running
    // forever.
    for (int attempt = 0; attempt < 20'000 && shortRSignature.empty(); ++attempt) {
        const Bytes candidate = root().keyPair.signDer(info);
        // The raw form has fixed 32-byte halves, so its first byte is the top byte of r, zero
        // exactly when r is below 2^248.
        if (movra::zuv::testpki::derSignatureToRaw(candidate)[0] == 0) {
            shortRSignature = candidate;
        }
    }
    ASSERT_FALSE(shortRSignature.empty());

    CertificateBuilder withShortR = builder;
    const Certificate certificate(withShortR.signatureValue(shortRSignature).issuedBy(root()).pem);
    // The signature found above can verify only if this certificate has the same signed bytes as
    // the one it was made for.
    EXPECT_EQ(certificate.getInfo(), info);
    // At most 31 and not exactly 31, because r may happen to have more than one leading zero byte.
    EXPECT_LE(certificate.getSignature().getR().size(), 31u);
    EXPECT_NE(certificate.getSignature().getR().front(), 0);
    EXPECT_EQ(certificate.getSignature().getRawDer(), shortRSignature);
    EXPECT_TRUE(verifiesWith(root().keyPair, certificate.getInfo(), certificate.getSignature().getRawDer()));
}

// written is the value handed to the builder, stored the bytes expected back from getSerialNumber.
struct SerialCase {
    const char* name;
    Bytes written;
    Bytes stored;
};

// CertificateParse is already a testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would add a second Test base.
class CertificateSerial : public CertificateParse, public testing::WithParamInterface<SerialCase> {};

TEST_P(CertificateSerial, IsStoredUnsignedInShortestForm)
{
    const IssuedCertificate issued = CertificateBuilder::tcbSigning().serial(GetParam().written).issuedBy(root());
    EXPECT_EQ(Certificate(issued.pem).getSerialNumber(), GetParam().stored);
}

// Zero is stored as no bytes at all, so an empty serial number can mean 0 as well as a certificate
// that was never parsed. Leading zeros go too: 00 00 7F is stored as 7F.
INSTANTIATE_TEST_SUITE_P(Serials, CertificateSerial,
                         testing::Values(SerialCase{"One", {0x01}, {0x01}}, SerialCase{"Zero", {0x00}, {}},
                                         SerialCase{
                                             "TopBitSetGetsNoLeadingZero", {0xC0, 0xFF, 0xEE}, {0xC0, 0xFF, 0xEE}},
                                         SerialCase{"LeadingZerosDropped", {0x00, 0x00, 0x7F}, {0x7F}},
                                         SerialCase{"TwentyBytes", Bytes(20, 0xAB), Bytes(20, 0xAB)}),
                         [](const testing::TestParamInfo<SerialCase>& param) { return std::string(param.param.name); });

TEST_F(CertificateParse, SerialWithTopBitIsWrittenWithLeadingZeroByte)
{
    // Guards the case above: the DER really carries 02 04 00 C0 FF EE.
    const IssuedCertificate issued = CertificateBuilder::tcbSigning().serial({0xC0, 0xFF, 0xEE}).issuedBy(root());
    // A DER INTEGER is signed, so C0 FF EE, with its top bit set, needs a 00 in front to stay
    // positive. That makes four content bytes after the tag 02, and the parser has to take the
    // extra byte off again.
    const Bytes encoded{0x02, 0x04, 0x00, 0xC0, 0xFF, 0xEE};
    EXPECT_NE(std::search(issued.der.begin(), issued.der.end(), encoded.begin(), encoded.end()), issued.der.end());
}

struct ValidityCase {
    const char* name;
    CertificateTime notBefore;
    CertificateTime notAfter;
};

class CertificateValidity : public CertificateParse, public testing::WithParamInterface<ValidityCase> {};

// Each bound chooses its own encoding, and the parsed seconds must not depend on that choice.
TEST_P(CertificateValidity, ConvertsToExactEpochSeconds)
{
    const IssuedCertificate issued =
        CertificateBuilder::tcbSigning().validity(GetParam().notBefore, GetParam().notAfter).issuedBy(root());
    const Certificate certificate(issued.pem);
    EXPECT_EQ(certificate.getValidity().getNotBeforeTime(), GetParam().notBefore.seconds);
    EXPECT_EQ(certificate.getValidity().getNotAfterTime(), GetParam().notAfter.seconds);
}

// UTCTime has two-digit years that cover 1950 to 2049. 2'524'607'999 is the last second it can
// hold, and one second later GeneralizedTime is needed. -31'536'000 is 365 days before the epoch,
// the start of 1969, and 253'402'300'799 is the last second of the year 9999.
INSTANTIATE_TEST_SUITE_P(
    Windows, CertificateValidity,
    testing::Values(
        ValidityCase{"UtcTimeToGeneralizedTimeAfter2049",
                     {1'609'459'200, TimeEncoding::UtcTime},
                     {2'556'143'999, TimeEncoding::GeneralizedTime}}, // 2050-12-31T23:59:59Z
        ValidityCase{"Before1970IsNegative", {-31'536'000, TimeEncoding::UtcTime}, {0, TimeEncoding::UtcTime}},
        ValidityCase{"GeneralizedTimeInsideUtcRange",
                     {1'000'000'000, TimeEncoding::GeneralizedTime},
                     {2'000'000'000, TimeEncoding::GeneralizedTime}},
        ValidityCase{
            "Before1950AndYear9999", {-1'000'000'000, TimeEncoding::Auto}, {253'402'300'799, TimeEncoding::Auto}},
        ValidityCase{
            "LastSecondOfUtcTime", {2'524'607'999, TimeEncoding::UtcTime}, {2'524'608'000, TimeEncoding::Auto}}),
    [](const testing::TestParamInfo<ValidityCase>& param) { return std::string(param.param.name); });

TEST_F(CertificateParse, UnreadableTimeIsAFormatException)
{
    // notBefore carries text that is no time at all, while notAfter keeps its usual value, so just
    // one of the two conversions can fail.
    const IssuedCertificate issued = CertificateBuilder::tcbSigning()
                                         .validity(CertificateTime{0, TimeEncoding::UtcTime, "not a time"},
                                                   CertificateTime{movra::zuv::testpki::DEFAULT_NOT_AFTER})
                                         .issuedBy(root());
    // The block decodes; the time conversion is what fails.
    EXPECT_THAT([&] { Certificate certificate(issued.pem); },
                ThrowsMessage<FormatException>(testing::Not(StartsWith("PEM_read_bio_X509"))));
}

TEST_F(CertificateParse, RequiredExtensionsComeFirstInCertificateOrder)
{
    const Certificate certificate(root().pem);
    const std::vector<Extension>& extensions = certificate.getExtensions();
    ASSERT_EQ(extensions.size(), 5u);
    // The numbers are OpenSSL's NIDs and the texts its long names. Positions are compared as well,
    // since other tests read the CRL distribution points at index 1 and look for added extensions
    // from index 5 on.
    const std::vector<std::pair<int, std::string>> expected = {
        {90, "X509v3 Authority Key Identifier"}, {103, "X509v3 CRL Distribution Points"},
        {82, "X509v3 Subject Key Identifier"},   {83, "X509v3 Key Usage"},
        {87, "X509v3 Basic Constraints"},
    };
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(extensions[i].getNid(), expected[i].first);
        EXPECT_EQ(extensions[i].getName(), expected[i].second);
    }
}

TEST_F(CertificateParse, KnownExtensionValuesArePrintedOnOneLine)
{
    const Certificate certificate(root().pem);
    for (const Extension& extension : certificate.getExtensions()) {
        // The value of a known extension is OpenSSL's printed text and not DER, which is why it
        // can be searched as a string here.
        const std::string text = bytesText(extension.getValue());
        EXPECT_FALSE(text.empty()) << extension.getName();
        EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << extension.getName() << ": " << text;
    }
    // The distribution point prints over several lines in OpenSSL; here it is one.
    EXPECT_THAT(bytesText(certificate.getExtensions()[1].getValue()),
                HasSubstr("https://pki.movra.example/zuv/rootca.crl"));
}

TEST_F(CertificateParse, UnknownExtensionsKeepTheirRawDerAndDuplicatesStay)
{
    // Two different values under one OID, so that a lost, merged or reordered duplicate would be
    // noticed.
    const Bytes first = der::sequence({der::integer(7), der::octetString(Bytes{1, 2, 3})});
    const Bytes second = der::utf8String("second");
    const IssuedCertificate issued = CertificateBuilder::tcbSigning()
                                         .extension("1.3.6.1.4.1.99999.1", first)
                                         .extension("1.3.6.1.4.1.99999.1", second)
                                         .issuedBy(root());
    const Certificate certificate(issued.pem);
    const std::vector<Extension>& extensions = certificate.getExtensions();
    // The five required extensions, then the two added here.
    ASSERT_EQ(extensions.size(), 7u);
    // An OID that OpenSSL does not know has NID 0 and its dotted form as its name. Both entries
    // share these, so a search by name can match more than once and only the value tells them
    // apart.
    EXPECT_EQ(extensions[5], Extension(0, "1.3.6.1.4.1.99999.1", first));
    EXPECT_EQ(extensions[6], Extension(0, "1.3.6.1.4.1.99999.1", second));
    EXPECT_NE(extensions[5], extensions[6]);
}

TEST_F(CertificateParse, KnownExtensionThatCannotBePrintedKeepsItsRawBytes)
{
    const Bytes garbage{0xFF, 0x00, 0x11};
    const IssuedCertificate issued = CertificateBuilder::tcbSigning().extension("2.5.29.15", garbage).issuedBy(root());
    const Certificate certificate(issued.pem);
    const std::vector<Extension>& extensions = certificate.getExtensions();
    ASSERT_EQ(extensions.size(), 6u);
    EXPECT_EQ(extensions[5].getNid(), 83);
    EXPECT_EQ(extensions[5].getName(), "X509v3 Key Usage");
    // A known NID therefore does not promise printed text: when printing fails, the value holds
    // the raw bytes instead.
    EXPECT_EQ(extensions[5].getValue(), garbage);
}

// omitted lists the extensions to leave out, in an order that need not be the one in message.
struct MissingExtensionsCase {
    const char* name;
    std::vector<RequiredExtension> omitted;
    const char* message;
};

class CertificateMissingExtensions : public CertificateParse,
                                     public testing::WithParamInterface<MissingExtensionsCase> {};

TEST_P(CertificateMissingExtensions, AreNamedInFixedOrder)
{
    CertificateBuilder builder = CertificateBuilder::tcbSigning();
    for (const RequiredExtension extension : GetParam().omitted) {
        builder.without(extension);
    }
    const IssuedCertificate issued = builder.issuedBy(root());
    EXPECT_THAT([&] { Certificate certificate(issued.pem); },
                ThrowsMessage<InvalidExtensionException>(StrEq(GetParam().message)));
}

// KeyUsageAndBasicConstraints and AllFive leave extensions out in the reverse of the order in
// which the message names them, which shows that the order belongs to the parser and does not
// follow the builder calls.
INSTANTIATE_TEST_SUITE_P(
    Omissions, CertificateMissingExtensions,
    testing::Values(
        MissingExtensionsCase{"CrlDistributionPoints",
                              {RequiredExtension::CrlDistributionPoints},
                              "Required Certificate extensions not found. Missing [X509v3 CRL Distribution Points]"},
        MissingExtensionsCase{"AuthorityKeyIdentifier",
                              {RequiredExtension::AuthorityKeyIdentifier},
                              "Required Certificate extensions not found. Missing [X509v3 Authority Key Identifier]"},
        MissingExtensionsCase{"SubjectKeyIdentifier",
                              {RequiredExtension::SubjectKeyIdentifier},
                              "Required Certificate extensions not found. Missing [X509v3 Subject Key Identifier]"},
        MissingExtensionsCase{"KeyUsageAndBasicConstraints",
                              {RequiredExtension::BasicConstraints, RequiredExtension::KeyUsage},
                              "Required Certificate extensions not found. Missing [X509v3 Key Usage, X509v3 Basic "
                              "Constraints]"},
        MissingExtensionsCase{"AllFive",
                              {RequiredExtension::BasicConstraints, RequiredExtension::KeyUsage,
                               RequiredExtension::SubjectKeyIdentifier, RequiredExtension::CrlDistributionPoints,
                               RequiredExtension::AuthorityKeyIdentifier},
                              "Required Certificate extensions not found. Missing [X509v3 Authority Key Identifier, "
                              "X509v3 CRL Distribution Points, X509v3 Subject Key Identifier, X509v3 Key Usage, "
                              "X509v3 Basic Constraints]"}),
    [](const testing::TestParamInfo<MissingExtensionsCase>& param) { return std::string(param.param.name); });

TEST_F(CertificateParse, RootCaNeedsAllFiveExtensionsToo)
{
    // Being self-signed brings no exemption: one missing extension refuses a root with the same
    // message as an issued certificate.
    const IssuedCertificate issued = CertificateBuilder::rootCa().without(RequiredExtension::KeyUsage).selfSigned();
    EXPECT_THAT([&] { Certificate certificate(issued.pem); },
                ThrowsMessage<InvalidExtensionException>(
                    StrEq("Required Certificate extensions not found. Missing [X509v3 Key Usage]")));
}

// A critical extension that nothing here acts on refuses the certificate; the flag counts as the
// decoder reads it (01 is TRUE, an explicit 00 is FALSE). An empty message: the certificate parses.
struct CriticalExtensionCase {
    const char* name;
    // Changes the builder of a TCB signing certificate before it issues, so a row can add, drop or
    // re-flag extensions in a single step.
    std::function<void(CertificateBuilder&)> edit;
    const char* message;
};

// googletest finds this overload through the argument's type and prints the row's name in place of
// the bytes of the struct.
void PrintTo(const CriticalExtensionCase& row, std::ostream* out)
{
    *out << row.name;
}

class CertificateCriticalExtensions : public CertificateParse,
                                      public testing::WithParamInterface<CriticalExtensionCase> {};

TEST_P(CertificateCriticalExtensions, AreRefusedUnlessProcessed)
{
    CertificateBuilder builder = CertificateBuilder::tcbSigning();
    GetParam().edit(builder);
    const IssuedCertificate issued = builder.issuedBy(root());
    // For rows that parse, the signed part is compared byte for byte. A decoder that rewrote a
    // flag of 01 as FF would change bytes the issuer's signature covers.
    if (std::string(GetParam().message).empty()) {
        // Parsed, with the flag kept as written in the signed bytes.
        EXPECT_EQ(Certificate(issued.pem).getInfo(), sequenceElements(issued.der).at(0));
    } else {
        EXPECT_THAT([&] { Certificate certificate(issued.pem); },
                    ThrowsMessage<InvalidExtensionException>(StrEq(GetParam().message)));
    }
}

// A well-formed certificate policies value that names anyPolicy, so the critical flag is the only
// reason left to refuse the extension.
const Bytes POLICY_ANY = der::sequence({der::sequence({der::objectIdentifier("2.5.29.32.0")})});

// Being required or known to OpenSSL does not make an extension processed: both key identifiers
// and the CRL distribution points are refused when critical, while basic constraints and the
// platform extension are accepted. The message uses the same names as the parsed list, a long name
// where OpenSSL has one and the dotted OID otherwise.
INSTANTIATE_TEST_SUITE_P(
    Flags, CertificateCriticalExtensions,
    testing::Values(
        CriticalExtensionCase{"UnknownOidCritical",
                              [](auto& b) { b.extension("1.3.6.1.4.1.99999.1", der::integer(7), CriticalFlag::True); },
                              "Unsupported critical extension [1.3.6.1.4.1.99999.1]"},
        CriticalExtensionCase{
            "UnknownOidCriticalWrittenAsOne",
            [](auto& b) { b.extension("1.3.6.1.4.1.99999.1", der::integer(7), CriticalFlag::TrueAsOne); },
            "Unsupported critical extension [1.3.6.1.4.1.99999.1]"},
        CriticalExtensionCase{
            "UnknownOidExplicitlyNotCritical",
            [](auto& b) { b.extension("1.3.6.1.4.1.99999.1", der::integer(7), CriticalFlag::ExplicitFalse); }, ""},
        CriticalExtensionCase{"UnknownOidNotCritical",
                              [](auto& b) { b.extension("1.3.6.1.4.1.99999.1", der::integer(7)); }, ""},
        CriticalExtensionCase{"KnownButUnprocessedCritical",
                              [](auto& b) { b.extension("2.5.29.32", POLICY_ANY, CriticalFlag::True); },
                              "Unsupported critical extension [X509v3 Certificate Policies]"},
        CriticalExtensionCase{
            "SubjectKeyIdentifierCritical",
            [](auto& b) { b.criticalFlag(RequiredExtension::SubjectKeyIdentifier, CriticalFlag::True); },
            "Unsupported critical extension [X509v3 Subject Key Identifier]"},
        CriticalExtensionCase{
            "AuthorityKeyIdentifierCriticalWrittenAsOne",
            [](auto& b) { b.criticalFlag(RequiredExtension::AuthorityKeyIdentifier, CriticalFlag::TrueAsOne); },
            "Unsupported critical extension [X509v3 Authority Key Identifier]"},
        CriticalExtensionCase{
            "CrlDistributionPointsCritical",
            [](auto& b) { b.criticalFlag(RequiredExtension::CrlDistributionPoints, CriticalFlag::True); },
            "Unsupported critical extension [X509v3 CRL Distribution Points]"},
        CriticalExtensionCase{"FirstOfTwoIsNamed",
                              [](auto& b) {
                                  // Added extensions come after the regular ones, so the subject
                                  // key identifier stands earlier in the certificate. It is the
                                  // one named, although this edit marks it second.
                                  b.extension("1.3.6.1.4.1.99999.2", der::integer(1), CriticalFlag::True);
                                  b.criticalFlag(RequiredExtension::SubjectKeyIdentifier, CriticalFlag::True);
                              },
                              "Unsupported critical extension [X509v3 Subject Key Identifier]"},
        CriticalExtensionCase{"MissingRequiredExtensionIsReportedFirst",
                              [](auto& b) {
                                  // Both reasons for refusal are present, and the message names
                                  // only the missing extension.
                                  b.without(RequiredExtension::KeyUsage);
                                  b.extension("1.3.6.1.4.1.99999.1", der::integer(7), CriticalFlag::True);
                              },
                              "Required Certificate extensions not found. Missing [X509v3 Key Usage]"},
        CriticalExtensionCase{"KeyUsageAndBasicConstraintsNotCritical",
                              [](auto& b) {
                                  // Two ways of not being critical: the flag left out, which DER
                                  // reads as its default FALSE, and a FALSE written out. Both
                                  // extensions are accepted either way.
                                  b.criticalFlag(RequiredExtension::KeyUsage, CriticalFlag::Absent);
                                  b.criticalFlag(RequiredExtension::BasicConstraints, CriticalFlag::ExplicitFalse);
                              },
                              ""},
        CriticalExtensionCase{
            "BasicConstraintsCriticalWrittenAsOne",
            [](auto& b) { b.criticalFlag(RequiredExtension::BasicConstraints, CriticalFlag::TrueAsOne); }, ""},
        CriticalExtensionCase{
            "SubjectKeyIdentifierExplicitlyNotCritical",
            [](auto& b) { b.criticalFlag(RequiredExtension::SubjectKeyIdentifier, CriticalFlag::ExplicitFalse); }, ""},
        CriticalExtensionCase{
            "PlatformExtensionCritical",
            [](auto& b) { b.platformExtension(movra::zuv::testpki::PlatformExtensionBuilder(), CriticalFlag::True); },
            ""}),
    [](const testing::TestParamInfo<CriticalExtensionCase>& param) { return std::string(param.param.name); });

TEST(ExtensionModel, EqualityComparesNidNameAndValue)
{
    // Each comparison below changes one member; in the name just the case of one letter differs,
    // so names are compared exactly.
    const Extension base(83, "X509v3 Key Usage", {1, 2});
    EXPECT_EQ(base, Extension(83, "X509v3 Key Usage", {1, 2}));
    EXPECT_NE(base, Extension(82, "X509v3 Key Usage", {1, 2}));
    EXPECT_NE(base, Extension(83, "X509v3 Key usage", {1, 2}));
    EXPECT_NE(base, Extension(83, "X509v3 Key Usage", {1, 3}));
    const Extension empty;
    // Unknown OIDs have NID 0 too, so it takes the empty name to recognise a default extension.
    EXPECT_EQ(empty.getNid(), 0);
    EXPECT_TRUE(empty.getName().empty());
    EXPECT_TRUE(empty.getValue().empty());
}

} // namespace
