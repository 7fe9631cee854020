// The CRL part of the test PKI builder: what it writes, checked with OpenSSL directly.
#include "testpki/CrlBuilder.h"

#include <gtest/gtest.h>

#include <openssl/pem.h>

#include <algorithm>
#include <functional>
#include <stdexcept>

namespace {

namespace openssl = movra::zuv::openssl;
using namespace movra::zuv::testpki;

// d2i_X509_CRL moves the pointer it is given past what it read, so it works on a local cursor.
// Bytes that do not decode give a null pointer, which the tests assert against before they use the
// CRL.
openssl::X509CrlPtr decodeDer(const Bytes& der)
{
    const unsigned char* cursor = der.data();
    return openssl::X509CrlPtr(d2i_X509_CRL(nullptr, &cursor, static_cast<long>(der.size())));
}

Bytes signatureOf(const X509_CRL* crl)
{
    // The accessor lends a pointer into the CRL, so the content is copied out and outlives it. It
    // is the content of the BIT STRING, without the tag, the length or the count of unused bits.
    const ASN1_BIT_STRING* bits = nullptr;
    X509_CRL_get0_signature(crl, &bits, nullptr);
    const unsigned char* data = ASN1_STRING_get0_data(bits);
    return Bytes(data, data + ASN1_STRING_length(bits));
}

// A minimal self-signed CA certificate with this subject and key (the CRL builder only reads the subject
// and the public key).
openssl::X509Ptr caCertificate(const NameSpec& subject, const KeyPair& key)
{
    openssl::X509Ptr certificate(X509_new());
    const openssl::X509NamePtr name = subject.toX509Name();
    // The chain stops at the first call that fails. X509_sign comes last because it signs the
    // fields as they stand, and it returns the signature size, so success is a positive number
    // rather than 1. The certificate is valid for one day from now.
    if (!certificate || X509_set_version(certificate.get(), X509_VERSION_3) != 1 ||
        ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), 1) != 1 ||
        X509_set_subject_name(certificate.get(), name.get()) != 1 ||
        X509_set_issuer_name(certificate.get(), name.get()) != 1 ||
        X509_gmtime_adj(X509_getm_notBefore(certificate.get()), 0) == nullptr ||
        X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 86'400) == nullptr ||
        X509_set_pubkey(certificate.get(), key.get()) != 1 ||
        X509_sign(certificate.get(), key.get(), EVP_sha256()) <= 0) {
        throw std::runtime_error("test certificate");
    }
    return certificate;
}

std::string certificatePem(const X509* certificate)
{
    const openssl::BioPtr bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_X509(bio.get(), certificate);
    // The text stays in the BIO's memory and has no terminating NUL, so it is copied by length
    // before the BIO is freed.
    char* text = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &text);
    return std::string(text, static_cast<size_t>(length));
}

Bytes authorityKeyIdOf(const X509_CRL* crl)
{
    // Decoding the extension creates a new object that belongs to the caller, hence the owner. The
    // result is null when the extension is absent, occurs twice or does not decode.
    const openssl::Owner<AUTHORITY_KEYID, AUTHORITY_KEYID_free> authorityKeyId(
        static_cast<AUTHORITY_KEYID*>(X509_CRL_get_ext_d2i(crl, NID_authority_key_identifier, nullptr, nullptr)));
    // The keyid field is optional inside the extension, so a present extension can still lack it.
    // Both cases read as empty bytes.
    if (!authorityKeyId || authorityKeyId->keyid == nullptr) {
        return {};
    }
    const unsigned char* data = ASN1_STRING_get0_data(authorityKeyId->keyid);
    return Bytes(data, data + ASN1_STRING_length(authorityKeyId->keyid));
}

Bytes nameDer(const X509_NAME* name)
{
    // Given a null pointer, i2d_X509_NAME allocates the buffer itself, and the owner frees it. On
    // failure the length is not positive and empty bytes are returned.
    unsigned char* encoded = nullptr;
    const int length = i2d_X509_NAME(name, &encoded);
    const openssl::OpensslBytesPtr owner(encoded);
    return length > 0 ? Bytes(encoded, encoded + length) : Bytes{};
}

// GoogleTest builds a new fixture for each test, so changes to the builder do not leak from one
// test to another. The key must stay declared before the builder, which is initialized from it.
class CrlBuilderTest : public ::testing::Test {
protected:
    const KeyPair key = KeyPair::generate();
    CrlBuilder builder{key};
};

TEST_F(CrlBuilderTest, SignsWithTheSignerAndBreaksTheSignatureOnRequest)
{
    struct Case {
        const char* name;
        SignatureDefect defect;
        bool verifies;
    };
    // The defects sit in the signature value alone, so even the empty one must still leave a CRL
    // that decodes.
    const Case cases[] = {
        {"intact", SignatureDefect::None, true},
        {"flipped bit", SignatureDefect::FlippedBit, false},
        {"not DER ECDSA", SignatureDefect::NotDerEcdsa, false},
        {"empty", SignatureDefect::Empty, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        builder.signatureDefect = c.defect;
        const auto crl = decodeDer(builder.der());
        ASSERT_NE(crl, nullptr);
        // X509_CRL_verify gives 1 for a match, and 0 or a negative number otherwise. Comparing
        // with 1 treats a mismatch and an unreadable signature alike.
        EXPECT_EQ(X509_CRL_verify(crl.get(), key.get()) == 1, c.verifies);
    }
    // The loop leaves the defect at Empty. Without this reset the other key would be refused
    // because of the broken signature and not because it is the wrong key.
    builder.signatureDefect = SignatureDefect::None;
    const auto crl = decodeDer(builder.der());
    EXPECT_NE(X509_CRL_verify(crl.get(), KeyPair::generate().get()), 1) << "another key";
}

TEST_F(CrlBuilderTest, ReassembledCrlWithTheRealSignatureIsByteForByteTheSignedOne)
{
    const Bytes signedDer = builder.der();
    // ECDSA signatures normally differ from one signing to the next, so two plain calls could not
    // be compared byte for byte. With the first signature put back in, a difference can come only
    // from the rest of the encoding.
    builder.signatureValue = signatureOf(decodeDer(signedDer).get());
    EXPECT_EQ(builder.der(), signedDer);
}

TEST_F(CrlBuilderTest, PemIsOneCrlBlockOfTheDer)
{
    // A given signature makes der() and pem() carry the same bytes; if both signed for themselves,
    // the comparison at the end could fail.
    builder.signatureValue = Bytes{0x01, 0x02};
    const Bytes der = builder.der();
    const std::string pem = builder.pem();
    // Searching backwards from position 0 can match only at the start, so this tests the prefix.
    EXPECT_EQ(pem.rfind("-----BEGIN X509 CRL-----\n", 0), 0u);
    const openssl::BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    const openssl::X509CrlPtr crl(PEM_read_bio_X509_CRL(bio.get(), nullptr, nullptr, nullptr));
    ASSERT_NE(crl, nullptr);
    unsigned char* encoded = nullptr;
    const int length = i2d_X509_CRL(crl.get(), &encoded);
    const openssl::OpensslBytesPtr owner(encoded);
    EXPECT_EQ(Bytes(encoded, encoded + length), der);
}

TEST_F(CrlBuilderTest, WritesEachTimeInItsForm)
{
    struct Case {
        const char* name;
        CrlTime time;
        int type;
        const char* text;
    };
    // UTCTime has two year digits and covers 1950 to 2049. The cases sit on both edges:
    // -631'152'000 is the first second of 1950 and takes UTCTime, one second earlier takes
    // GeneralizedTime. The named forms override that choice, and raw text is written unchecked.
    const Case cases[] = {
        {"standard 2019", CrlTime(1'553'860'800), V_ASN1_UTCTIME, "190329120000Z"},
        {"standard 1950", CrlTime(-631'152'000), V_ASN1_UTCTIME, "500101000000Z"},
        {"standard 1949", CrlTime(-631'152'001), V_ASN1_GENERALIZEDTIME, "19491231235959Z"},
        {"standard 2050", CrlTime(2'524'608'000), V_ASN1_GENERALIZEDTIME, "20500101000000Z"},
        {"generalized 2019", CrlTime::generalizedTime(1'553'860'800), V_ASN1_GENERALIZEDTIME, "20190329120000Z"},
        {"UTC 2049", CrlTime::utcTime(2'524'607'999), V_ASN1_UTCTIME, "491231235959Z"},
        {"leap day 2000", CrlTime(951'782'400), V_ASN1_UTCTIME, "000229000000Z"},
        {"raw text", CrlTime::raw(TimeForm::GeneralizedTime, "nonsense"), V_ASN1_GENERALIZEDTIME, "nonsense"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        builder.thisUpdate = c.time;
        // Assigning the list, instead of calling revoke, drops the entry of the previous case, so
        // index 0 below is the current one. The same time goes into thisUpdate and the entry to
        // check both places.
        builder.revoked = {RevokedSerial{{0x01}, c.time}};
        const auto crl = decodeDer(builder.der());
        ASSERT_NE(crl, nullptr);
        // OpenSSL calls the thisUpdate field lastUpdate.
        const ASN1_TIME* written[] = {
            X509_CRL_get0_lastUpdate(crl.get()),
            X509_REVOKED_get0_revocationDate(sk_X509_REVOKED_value(X509_CRL_get_REVOKED(crl.get()), 0))};
        for (const ASN1_TIME* time : written) {
            EXPECT_EQ(ASN1_STRING_type(time), c.type);
            const unsigned char* data = ASN1_STRING_get0_data(time);
            EXPECT_EQ(std::string(data, data + ASN1_STRING_length(time)), c.text);
        }
    }
    // This is one second after the "UTC 2049" case. The refusal comes from der(); setting the time
    // does not throw.
    builder.thisUpdate = CrlTime::utcTime(2'524'608'000);
    EXPECT_THROW(builder.der(), std::runtime_error) << "UTCTime cannot hold 2050";
}

TEST_F(CrlBuilderTest, LeavesOutWhatIsRemoved)
{
    builder.nextUpdate.reset();
    builder.crlNumber.reset();
    builder.authorityKeyId.reset();
    const auto crl = decodeDer(builder.der());
    ASSERT_NE(crl, nullptr);
    EXPECT_EQ(X509_CRL_get0_nextUpdate(crl.get()), nullptr);
    EXPECT_EQ(X509_CRL_get_ext_count(crl.get()), 0);
    // Nothing was removed for this: the builder starts without revoked entries and then leaves the
    // optional list out, which reads as null.
    EXPECT_EQ(X509_CRL_get_REVOKED(crl.get()), nullptr);
}

TEST_F(CrlBuilderTest, AuthorityKeyIdIsTheSha1KeyIdentifierOfTheIssuerKey)
{
    const auto ownCrl = decodeDer(builder.der());
    EXPECT_EQ(authorityKeyIdOf(ownCrl.get()), keyIdentifier(key.publicKeyUncompressed()));
    EXPECT_EQ(keyIdentifier(key.publicKeyUncompressed()).size(), 20u);

    // A given identifier is written as it stands, neither hashed nor brought to 20 bytes.
    const Bytes given{0xDE, 0xAD, 0xBE, 0xEF};
    builder.authorityKeyId = given;
    EXPECT_EQ(authorityKeyIdOf(decodeDer(builder.der()).get()), given);
}

TEST_F(CrlBuilderTest, IssuedByACertificateTakesItsSubjectAndKeyIdentifier)
{
    NameSpec subject = pkiName("Movra ZUV PCK Platform CA");
    // One attribute gets an explicit string type, so the comparison of encodings below shows that
    // the type is carried over and not chosen anew.
    subject.set(NID_localityName, "Brolvik", V_ASN1_PRINTABLESTRING);
    const openssl::X509Ptr certificate = caCertificate(subject, key);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    // OpenSSL computes the expected identifier from the certificate here, independently of the
    // keyIdentifier helper.
    ASSERT_EQ(X509_pubkey_digest(certificate.get(), EVP_sha1(), digest, &digestLength), 1);
    const Bytes expectedKeyId(digest, digest + digestLength);

    const std::string pem = certificatePem(certificate.get());
    struct Case {
        const char* name;
        std::function<void(CrlBuilder&)> issue;
    };
    const Case cases[] = {
        {"X509 object", [&](CrlBuilder& b) { b.issuedBy(certificate.get()); }},
        {"PEM text", [&](CrlBuilder& b) { b.issuedBy(pem); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The builder signs with an unrelated key, so the expected identifier can come only from
        // the certificate.
        CrlBuilder fromCertificate(KeyPair::generate());
        c.issue(fromCertificate);
        const auto crl = decodeDer(fromCertificate.der());
        // The encodings are compared because X509_NAME_cmp ignores differences in string type and
        // letter case.
        EXPECT_EQ(nameDer(X509_CRL_get_issuer(crl.get())), nameDer(X509_get_subject_name(certificate.get())))
            << "the same attributes, string types and order";
        EXPECT_EQ(authorityKeyIdOf(crl.get()), expectedKeyId);
    }
    EXPECT_THROW(builder.issuedBy(std::string_view("no certificate")), std::runtime_error);
}

TEST_F(CrlBuilderTest, WritesRevokedEntriesAndExtensionsInListOrder)
{
    // The serials are deliberately out of numeric order to show that they are not sorted. 0xFF has
    // its top bit set and would read back as negative without a leading zero byte in the DER; 00
    // 80 reads back as 0x80.
    builder.revoke({0xFF}).revoke({0x01}).revoke({0x00, 0x80});
    builder.addExtension("1.2.3.4", {0x05, 0x00}, true).addExtension("2.5.29.20", {0x02, 0x01, 0x09});
    const auto crl = decodeDer(builder.der());
    ASSERT_NE(crl, nullptr);

    const STACK_OF(X509_REVOKED)* revoked = X509_CRL_get_REVOKED(crl.get());
    ASSERT_EQ(sk_X509_REVOKED_num(revoked), 3);
    const long serials[] = {0xFF, 0x01, 0x80};
    for (int index = 0; index < 3; ++index) {
        EXPECT_EQ(ASN1_INTEGER_get(X509_REVOKED_get0_serialNumber(sk_X509_REVOKED_value(revoked, index))),
                  serials[index]);
    }

    const int nids[] = {NID_crl_number, NID_authority_key_identifier, NID_undef, NID_crl_number};
    ASSERT_EQ(X509_CRL_get_ext_count(crl.get()), 4);
    for (int index = 0; index < 4; ++index) {
        EXPECT_EQ(OBJ_obj2nid(X509_EXTENSION_get_object(X509_CRL_get_ext(crl.get(), index))), nids[index]);
    }
    EXPECT_EQ(X509_EXTENSION_get_critical(X509_CRL_get_ext(crl.get(), 2)), 1);
}

TEST(DerTlv, UsesShortAndLongLengthForms)
{
    struct Case {
        size_t length;
        Bytes header;
    };
    // 127 is the largest length that fits in one byte. From 128 on, the first byte is 0x80 plus
    // the number of length bytes: 300 is 0x012C, so it becomes 82 01 2C.
    const Case cases[] = {
        {0, {0x04, 0x00}}, {127, {0x04, 0x7F}}, {128, {0x04, 0x81, 0x80}}, {300, {0x04, 0x82, 0x01, 0x2C}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        const Bytes element = derTlv(0x04, Bytes(c.length, 0xAA));
        // The size is asserted first so that the comparison below cannot read past the end of the
        // element.
        ASSERT_EQ(element.size(), c.header.size() + c.length);
        EXPECT_TRUE(std::equal(c.header.begin(), c.header.end(), element.begin()));
    }
}

} // namespace
