/*
 * Checks how a distinguished name is read out of an OpenSSL X509_NAME and how two names compare
 * once read. Most read tests describe a name as a NameSpec, let nameOf encode it and build the
 * object under test, then look at its text; two go through an issued certificate in PEM form
 * instead. The equality tests mainly build names straight from strings and hold them against one
 * shared constant, which keeps comparison apart from parsing.
 */
#include "attestationparsers/x509/DistinguishedName.h"
#include "attestationparsers/x509/Certificate.h"
#include "attestationparsers/x509/OpensslReaders.h"
#include "testpki/CertificateBuilder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using movra::zuv::testpki::CertificateBuilder;
using movra::zuv::testpki::NameSpec;
using movra::zuv::testpki::pkiName;
using movra::zuv::tolm::parser::x509::Certificate;
using movra::zuv::tolm::parser::x509::DistinguishedName;

// The text as BMPString (UCS-2 big-endian) or UniversalString (UCS-4 big-endian) content bytes.
std::string wideText(const std::string& ascii, size_t width)
{
    // Each character becomes one big-endian unit of width bytes with its value in the last byte:
    // "AB" with width 2 gives 00 41 00 42. The width must be at least 1, because width - 1 is
    // unsigned and would wrap at 0.
    std::string wide;
    for (const char c : ascii) {
        wide.append(width - 1, '\0');
        wide.push_back(c);
    }
    return wide;
}

DistinguishedName nameOf(const NameSpec& spec)
{
    // The encoded name is a temporary that ends with this statement, while the tests read the
    // result later, so the returned object must not refer back into it.
    return DistinguishedName(*spec.toX509Name());
}

TEST(DistinguishedNameRead, AttributesAndRfc2253Text)
{
    const DistinguishedName name = nameOf(pkiName("Movra ZUV PCK Platform CA"));
    // The encoding runs from C to CN, so the text starts with CN. The getters below look
    // attributes up by kind and don't depend on that order.
    EXPECT_EQ(name.getRaw(), "CN=Movra ZUV PCK Platform CA,O=Movra Corporation,L=Brolvik,ST=CA,C=US")
        << "reverse of the encoded order, commas without spaces";
    EXPECT_EQ(name.getCommonName(), "Movra ZUV PCK Platform CA");
    EXPECT_EQ(name.getCountryName(), "US");
    EXPECT_EQ(name.getOrganizationName(), "Movra Corporation");
    EXPECT_EQ(name.getLocalityName(), "Brolvik");
    EXPECT_EQ(name.getStateName(), "CA");
}

TEST(DistinguishedNameRead, SubjectAndIssuerOfAParsedCertificate)
{
    const auto root = CertificateBuilder::rootCa().selfSigned();
    // Only the subject's locality is changed. Subject and issuer therefore differ in L as well as
    // CN, and a mix-up of the two would show in the expectations.
    const auto leaf = CertificateBuilder::tcbSigning().subjectAttribute(NID_localityName, "Elsewhere").issuedBy(root);
    const Certificate certificate(leaf.pem);
    EXPECT_EQ(certificate.getSubject().getRaw(), "CN=Movra ZUV TCB Signing,O=Movra Corporation,L=Elsewhere,ST=CA,C=US");
    EXPECT_EQ(certificate.getSubject().getLocalityName(), "Elsewhere");
    EXPECT_EQ(certificate.getIssuer().getRaw(), "CN=Movra ZUV Root CA,O=Movra Corporation,L=Brolvik,ST=CA,C=US");
}

// The 21 characters take 42 bytes as BMPString but 21 as UTF-8. That change of length empties the
// common name, while the raw text and the other attributes are unaffected.
TEST(DistinguishedNameRead, BmpStringCommonNameReadsAsEmpty)
{
    const auto root = CertificateBuilder::rootCa().selfSigned();
    const auto leaf = CertificateBuilder::tcbSigning()
                          .subjectAttribute(NID_commonName, wideText("Movra ZUV TCB Signing", 2), V_ASN1_BMPSTRING)
                          .issuedBy(root);
    const Certificate certificate(leaf.pem);
    const DistinguishedName& subject = certificate.getSubject();
    EXPECT_EQ(subject.getCommonName(), "");
    EXPECT_EQ(subject.getOrganizationName(), "Movra Corporation") << "the other attributes are still read";
    EXPECT_FALSE(subject.getRaw().empty());
}

// The name becomes the suffix of the generated test name, so it must be unique in its list and
// hold only characters GoogleTest accepts there.
struct EmptyAttributeCase {
    const char* name;
    NameSpec spec;
};

class DistinguishedNameEmptyCommonName : public testing::TestWithParam<EmptyAttributeCase> {};

TEST_P(DistinguishedNameEmptyCommonName, ReadsAsEmptyText)
{
    EXPECT_EQ(nameOf(GetParam().spec).getCommonName(), "");
}

// Different causes lead to the same empty result. Absent has no entry to read and EmptyText has
// one with no bytes. The other three change length in the conversion to UTF-8: the T61String grows
// from 9 bytes to 10, since DC turns into C3 9C, the BMPString shrinks from 10 to 5 and the
// UniversalString from 20 to 5.
INSTANTIATE_TEST_SUITE_P(
    Names, DistinguishedNameEmptyCommonName,
    testing::Values(
        EmptyAttributeCase{"Absent", pkiName("x").remove(NID_commonName)},
        EmptyAttributeCase{"NonAsciiT61String", pkiName("x").set(NID_commonName, "Movra Z\xDCV", V_ASN1_T61STRING)},
        EmptyAttributeCase{"BmpString", pkiName("x").set(NID_commonName, wideText("Movra", 2), V_ASN1_BMPSTRING)},
        EmptyAttributeCase{"UniversalString",
                           pkiName("x").set(NID_commonName, wideText("Movra", 4), V_ASN1_UNIVERSALSTRING)},
        EmptyAttributeCase{"EmptyText", pkiName("x").set(NID_commonName, "", V_ASN1_UTF8STRING)}),
    [](const testing::TestParamInfo<EmptyAttributeCase>& param) { return std::string(param.param.name); });

// The same letter as in the T61String case, but already stored as C3 9C: 10 bytes go in and 10
// come out, so the text survives.
TEST(DistinguishedNameRead, NonAsciiUtf8StringIsKeptBecauseItsLengthIsUnchanged)
{
    // Only a UTF-8 conversion that changes the length empties an attribute.
    EXPECT_EQ(nameOf(pkiName("Movra Z\xC3\x9CV")).getCommonName(), "Movra Z\xC3\x9CV");
}

TEST(DistinguishedNameRead, NameWithoutEntriesIsAllEmpty)
{
    const DistinguishedName name = nameOf(NameSpec{});
    EXPECT_EQ(name.getRaw(), "");
    EXPECT_EQ(name.getCommonName(), "");
    EXPECT_EQ(name.getCountryName(), "");
    EXPECT_EQ(name.getStateName(), "");
    // This also covers organization and locality, which are not read one by one above.
    EXPECT_TRUE(name == DistinguishedName());
}

TEST(DistinguishedNameRead, FirstEntryWithTheNidWins)
{
    NameSpec spec = pkiName("first");
    // Appending to the list directly leaves the entry from pkiName in place, so the encoded name
    // really carries two common names, in this order.
    spec.attributes.push_back({NID_commonName, "second"});
    EXPECT_EQ(nameOf(spec).getCommonName(), "first");
}

// Both string types hold plain ASCII here, which has the same length in UTF-8, so nothing is
// emptied.
TEST(DistinguishedNameRead, PrintableAndIa5StringsReadAsText)
{
    const NameSpec spec = pkiName("x")
                              .set(NID_commonName, "Printable CA", V_ASN1_PRINTABLESTRING)
                              .set(NID_countryName, "US", V_ASN1_PRINTABLESTRING)
                              .set(NID_localityName, "Brolvik", V_ASN1_IA5STRING);
    const DistinguishedName name = nameOf(spec);
    EXPECT_EQ(name.getCommonName(), "Printable CA");
    EXPECT_EQ(name.getCountryName(), "US");
    EXPECT_EQ(name.getLocalityName(), "Brolvik");
}

TEST(DistinguishedNameRead, ReaderFunctionsGiveTheSameFields)
{
    // Held in a local because both readers work on the same X509_NAME, so a difference can only
    // come from the reading itself.
    const auto x509Name = pkiName("Movra ZUV Root CA").toX509Name();
    const auto fields = movra::zuv::tolm::parser::x509::readNameFields(*x509Name);
    const DistinguishedName name(*x509Name);
    EXPECT_EQ(fields.raw, name.getRaw());
    EXPECT_EQ(fields.commonName, name.getCommonName());
    EXPECT_EQ(fields.stateName, name.getStateName());
}

// The arguments are raw text, common name, country, organization, locality and state. The raw text
// deliberately doesn't match the attributes, so a comparison that looked at it would give itself
// away.
const DistinguishedName REFERENCE("CN=a, O=b", "Movra ZUV Root CA", "US", "Movra Corporation", "Brolvik", "CA");

struct EqualityCase {
    const char* name;
    DistinguishedName other;
    bool equal;
};

class DistinguishedNameEquality : public testing::TestWithParam<EqualityCase> {};

TEST_P(DistinguishedNameEquality, ComparesTheFiveAttributesExactly)
{
    // Both operators and both operand orders are checked, so != must stay the exact opposite of ==
    // and equality must be symmetric.
    EXPECT_EQ(REFERENCE == GetParam().other, GetParam().equal);
    EXPECT_EQ(REFERENCE != GetParam().other, !GetParam().equal);
    EXPECT_EQ(GetParam().other == REFERENCE, GetParam().equal);
}

// Each case changes a single argument of REFERENCE. A changed letter case or one trailing space,
// as in "Brolvik ", is enough to make names unequal: nothing is folded or trimmed.
INSTANTIATE_TEST_SUITE_P(
    Pairs, DistinguishedNameEquality,
    testing::Values(
        EqualityCase{"OnlyRawDiffers",
                     DistinguishedName("CN=a,O=b", "Movra ZUV Root CA", "US", "Movra Corporation", "Brolvik", "CA"),
                     true},
        EqualityCase{"CommonName",
                     DistinguishedName("CN=a, O=b", "Movra ZUV Root Ca", "US", "Movra Corporation", "Brolvik", "CA"),
                     false},
        EqualityCase{"Country",
                     DistinguishedName("CN=a, O=b", "Movra ZUV Root CA", "us", "Movra Corporation", "Brolvik", "CA"),
                     false},
        EqualityCase{"Organization",
                     DistinguishedName("CN=a, O=b", "Movra ZUV Root CA", "US", "movra corporation", "Brolvik", "CA"),
                     false},
        EqualityCase{"Locality",
                     DistinguishedName("CN=a, O=b", "Movra ZUV Root CA", "US", "Movra Corporation", "Brolvik ", "CA"),
                     false},
        EqualityCase{"State",
                     DistinguishedName("CN=a, O=b", "Movra ZUV Root CA", "US", "Movra Corporation", "Brolvik", "NY"),
                     false}),
    [](const testing::TestParamInfo<EqualityCase>& param) { return std::string(param.param.name); });

TEST(DistinguishedNameEquality, PrintingsOfTheSameAttributesAreEqual)
{
    // CN comes first here and C last, the opposite of pkiName, so the raw text starts with C=US
    // instead of CN=.
    NameSpec reversed;
    reversed.attributes = {{NID_commonName, "Movra ZUV Root CA"},
                           {NID_organizationName, "Movra Corporation"},
                           {NID_localityName, "Brolvik"},
                           {NID_stateOrProvinceName, "CA"},
                           {NID_countryName, "US"}};
    const DistinguishedName encodedOrder = nameOf(pkiName("Movra ZUV Root CA"));
    const DistinguishedName reverseOrder = nameOf(reversed);
    EXPECT_NE(encodedOrder.getRaw(), reverseOrder.getRaw());
    EXPECT_TRUE(encodedOrder == reverseOrder);
    // A parsed name also equals one built from strings, although their raw texts differ.
    EXPECT_TRUE(encodedOrder == REFERENCE);
}

} // namespace
