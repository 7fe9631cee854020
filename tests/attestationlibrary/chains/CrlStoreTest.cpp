// CrlStore: which texts parse, when a certificate counts as revoked, and when the CRL has expired.
#include "attestationlibrary/src/pckparser/crlstore/CrlStore.h"
#include "attestationlibrary/src/pckparser/CrlIssuerConstants.h"
#include "testpki/CrlBuilder.h"
#include "testpki/StandardPki.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace movra::zuv::testpki;
using movra::zuv::kivo::pckparser::CrlStore;
using movra::zuv::kivo::pckparser::PCK_PLATFORM_CA_ISSUER;
using movra::zuv::tolm::parser::x509::Certificate;

// Checks CrlStore with CRLs that CrlBuilder makes from one shared test PKI. Tests edit a builder,
// turn it into PEM and pass the text to parse; the getters, isRevoked and isExpired are then read
// from the parsed store. The parse-failure table runs twice, once on an empty store and once on a
// store that already holds a CRL. The PKI is a function-local static, made on the first call and
// kept, so the tests share the same CA keys.
const StandardPki& pki()
{
    static const StandardPki standard = makeStandardPki();
    return standard;
}

// Signs with the platform CA's key and takes the issuer from the same CA's certificate. Callers
// may still change fields afterwards, because nothing is encoded until pem() is called.
CrlBuilder pckCrl()
{
    CrlBuilder builder(pki().platformCa.keyPair);
    builder.issuedBy(pki().platformCa.x509.get());
    return builder;
}

TEST(CrlStore, ParsesEveryPartOfAPckCrl)
{
    CrlBuilder builder = pckCrl();
    builder.crlNumber = 7;
    builder.revoke({0x40, 0x41}).revoke({0x80, 0x01});

    CrlStore store;
    ASSERT_TRUE(store.parse(builder.pem()));
    EXPECT_EQ(store.getIssuer(), PCK_PLATFORM_CA_ISSUER);
    EXPECT_EQ(store.getValidity().thisUpdate, DEFAULT_CRL_THIS_UPDATE);
    EXPECT_EQ(store.getValidity().nextUpdate, DEFAULT_CRL_NEXT_UPDATE);
    EXPECT_EQ(store.getCrlNumber(), 7u);
    ASSERT_EQ(store.getRevokedList().size(), 2u);
    // DER stores this serial as 00 80 01, because a leading 0x80 would read as negative; the store
    // gives it without the sign byte.
    EXPECT_EQ(store.getRevokedList()[1].serialNumber, (Bytes{0x80, 0x01}));
    EXPECT_EQ(store.getExtensions().size(), 2u);
    EXPECT_FALSE(store.getSignature().rawDer.empty());
}

struct ParseFailure {
    const char* name;
    // A function rather than a string, so that the static table can be initialised without
    // building the PKI; the text is made when the test runs.
    std::function<std::string()> text;
};

const ParseFailure PARSE_FAILURES[] = {
    {"EmptyText", [] { return std::string(); }},
    {"NoCrlBlock", [] { return std::string("-----BEGIN X509 CRL-----\nAAAA\n-----END X509 CRL-----\n"); }},
    {"ACertificateInstead", [] { return pki().rootCa.pem; }},
    {"WithoutNextUpdate",
     [] {
         CrlBuilder builder = pckCrl();
         builder.nextUpdate.reset();
         return builder.pem();
     }},
    {"WithoutCrlNumber",
     [] {
         CrlBuilder builder = pckCrl();
         builder.crlNumber.reset();
         return builder.pem();
     }},
    {"CrlNumberNotAnInteger",
     [] {
         CrlBuilder builder = pckCrl();
         builder.crlNumber.reset();
         return builder.addExtension("2.5.29.20", {0x04, 0x01, 0x07}).pem();
     }},
};

class CrlStoreParseFailure : public ::testing::TestWithParam<ParseFailure> {};

TEST_P(CrlStoreParseFailure, ParseIsFalse)
{
    CrlStore store;
    EXPECT_FALSE(store.parse(GetParam().text()));
}

TEST_P(CrlStoreParseFailure, FailedParseLeavesAParsedStoreAsItWas)
{
    CrlBuilder builder = pckCrl();
    builder.crlNumber = 9;
    builder.revoke({0x40, 0x41});
    CrlStore store;
    ASSERT_TRUE(store.parse(builder.pem()));
    // The address is kept to show that a failed parse leaves the very same OpenSSL object in
    // place, not just equal values.
    const X509_CRL* parsed = &store.getCrl();

    EXPECT_FALSE(store.parse(GetParam().text()));
    EXPECT_EQ(&store.getCrl(), parsed);
    EXPECT_EQ(store.getCrlNumber(), 9u);
    ASSERT_EQ(store.getRevokedList().size(), 1u);
    EXPECT_EQ(store.getRevokedList()[0].serialNumber, (Bytes{0x40, 0x41}));
}

INSTANTIATE_TEST_SUITE_P(Texts, CrlStoreParseFailure, ::testing::ValuesIn(PARSE_FAILURES),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

struct RevocationCase {
    const char* name;
    std::vector<Bytes> revoked;
    Bytes certificateSerial;
    bool expected;
};

// Serials compare as the integers they are: same value, whatever length their encodings have.
const RevocationCase REVOCATION_CASES[] = {
    {"NoRevokedEntries", {}, {0x40, 0x41, 0x42}, false},
    {"SameSerial", {{0x40, 0x41, 0x42}}, {0x40, 0x41, 0x42}, true},
    {"SameSerialAfterOthers", {{0x01}, {0x02}, {0x40, 0x41, 0x42}}, {0x40, 0x41, 0x42}, true},
    {"OtherSerialsOnly", {{0x01}, {0x40, 0x41, 0x43}}, {0x40, 0x41, 0x42}, false},
    {"RevokedSerialIsAPrefix", {{0x40, 0x41}}, {0x40, 0x41, 0x42}, false},
    {"RevokedSerialIsASuffix", {{0x41, 0x42}}, {0x40, 0x41, 0x42}, false},
    // Both sides drop the zero sign byte that DER adds when the top bit is set.
    {"TopBitSetOnBothSides", {{0x80, 0x01}}, {0x80, 0x01}, true},
    // Serial 0: the CRL keeps the INTEGER's one zero byte, the certificate keeps no byte at all;
    // both are the integer 0.
    {"ZeroSerialOnBothSides", {{0x00}}, {0x00}, true},
};

class CrlStoreIsRevoked : public ::testing::TestWithParam<RevocationCase> {};

TEST_P(CrlStoreIsRevoked, ComparesSerialsAsIntegers)
{
    CrlBuilder builder = pckCrl();
    for (const Bytes& serial : GetParam().revoked) {
        builder.revoke(serial);
    }
    CrlStore store;
    ASSERT_TRUE(store.parse(builder.pem()));
    // The serial is encoded and decoded on both sides, so the case compares what the two parsers
    // keep and not the bytes written in the table.
    const Certificate certificate = Certificate::parse(
        CertificateBuilder::pckCertificate().serial(GetParam().certificateSerial).issuedBy(pki().platformCa).pem);

    EXPECT_EQ(store.isRevoked(certificate), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Serials, CrlStoreIsRevoked, ::testing::ValuesIn(REVOCATION_CASES),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(CrlStore, ExpiresOnlyAfterNextUpdate)
{
    CrlStore store;
    ASSERT_TRUE(store.parse(pckCrl().pem()));
    // nextUpdate itself still counts as current; the CRL expires one second later.
    EXPECT_FALSE(store.isExpired(DEFAULT_CRL_NEXT_UPDATE));
    EXPECT_TRUE(store.isExpired(DEFAULT_CRL_NEXT_UPDATE + 1));
    // The extreme values show that the comparison holds over the whole int64_t range; a check that
    // subtracted the times could overflow here.
    EXPECT_TRUE(store.isExpired(std::numeric_limits<int64_t>::max()));
    // thisUpdate is never compared: a time before it is not expired.
    EXPECT_FALSE(store.isExpired(DEFAULT_CRL_THIS_UPDATE - 1));
    EXPECT_FALSE(store.isExpired(std::numeric_limits<int64_t>::min()));
}

} // namespace
