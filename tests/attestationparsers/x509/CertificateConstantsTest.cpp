/*
 * Checks the fixed CA names and common name phrases, and the comparisons that recognise
 * certificates by them. Names come from three sources: the constants, names put together by hand,
 * and subjects or issuers parsed from freshly issued test certificates. They are then compared
 * with ==, searched for a phrase, or mapped to a CA type. Together the tests fix that equality
 * ignores attribute order and the spacing of the raw text but not letter case, and that phrase and
 * type lookups read the common name.
 */
#include "attestationparsers/x509/CertificateConstants.h"
#include "attestationparsers/x509/Certificate.h"
#include "attestationparsers/x509/PckCertificate.h"
#include "testpki/CertificateBuilder.h"
#include "testpki/StandardPki.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

namespace x509 = movra::zuv::tolm::parser::x509;
using movra::zuv::testpki::CertificateBuilder;
using movra::zuv::testpki::NameSpec;
using movra::zuv::testpki::pkiName;
using movra::zuv::tolm::parser::x509::Certificate;
using movra::zuv::tolm::parser::x509::DistinguishedName;

// Builds the name through an OpenSSL name object, without issuing a certificate. The temporary
// object lives until the constructor has returned.
DistinguishedName nameOf(const NameSpec& spec)
{
    return DistinguishedName(*spec.toX509Name());
}

// The raw text and the separate fields of a constant are stored side by side, so both are checked;
// a change to one alone fails here.
TEST(CertificateConstants, FixedNamesHoldTheirTexts)
{
    // Pointers let the table refer to the constants themselves instead of copies. The last two
    // columns are the raw text and the common name; the remaining fields are the same for these
    // names and are checked in the loop.
    const std::vector<std::tuple<const DistinguishedName*, std::string, std::string>> table = {
        {&x509::ROOT_CA_DN, "CN=Movra ZUV Root CA, O=Movra Corporation, L=Brolvik, ST=CA, C=US", "Movra ZUV Root CA"},
        {&x509::PCK_PLATFORM_CA_DN, "CN=Movra ZUV PCK Platform CA, O=Movra Corporation, L=Brolvik, ST=CA, C=US",
         "Movra ZUV PCK Platform CA"},
        {&x509::PCK_PROCESSOR_CA_DN, "CN=Movra ZUV PCK Processor CA, O=Movra Corporation, L=Brolvik, ST=CA, C=US",
         "Movra ZUV PCK Processor CA"},
    };
    for (const auto& [name, raw, commonName] : table) {
        EXPECT_EQ(name->getRaw(), raw);
        EXPECT_EQ(name->getCommonName(), commonName);
        EXPECT_EQ(name->getCountryName(), "US");
        EXPECT_EQ(name->getOrganizationName(), "Movra Corporation");
        EXPECT_EQ(name->getLocalityName(), "Brolvik");
        EXPECT_EQ(name->getStateName(), "CA");
    }
    // The phrases leave out the leading "Movra", so they have to be searched for inside a common
    // name and cannot be compared with it as a whole.
    EXPECT_EQ(x509::ROOT_CA_CN_PHRASE, "ZUV Root CA");
    EXPECT_EQ(x509::PCK_CERT_CN_PHRASE, "ZUV PCK Certificate");
    EXPECT_EQ(x509::TCB_SIGNING_CN_PHRASE, "ZUV TCB Signing");
    EXPECT_EQ(x509::CA_CN_PHRASE, "CA");
}

// Names read from certificates must equal the constants, or a genuine issuer would not be
// recognised.
TEST(CertificateConstants, ParsedSubjectsEqualTheFixedNamesThoughRawTextsDiffer)
{
    const auto pki = movra::zuv::testpki::makeStandardPki();
    const Certificate root(pki.rootCa.pem);
    const Certificate platform(pki.platformCa.pem);
    const Certificate processor(pki.processorCa.pem);
    // Shows that the next line is no comparison of raw texts: the parsed text differs from the
    // constant's, and the names are still equal.
    EXPECT_NE(root.getSubject().getRaw(), x509::ROOT_CA_DN.getRaw());
    EXPECT_TRUE(root.getSubject() == x509::ROOT_CA_DN);
    EXPECT_TRUE(platform.getSubject() == x509::PCK_PLATFORM_CA_DN);
    EXPECT_TRUE(processor.getSubject() == x509::PCK_PROCESSOR_CA_DN);
    EXPECT_TRUE(platform.getIssuer() == x509::ROOT_CA_DN);
    // The platform and processor names differ in the common name alone, so equality has to take
    // that field into account.
    EXPECT_TRUE(platform.getSubject() != x509::PCK_PROCESSOR_CA_DN);
    EXPECT_TRUE(root.getSubject() != x509::PCK_PLATFORM_CA_DN);
}

// An order of attributes, given as OpenSSL NIDs, in which the subject is written into the
// certificate.
struct NameOrderCase {
    const char* name;
    std::vector<int> nidOrder;
};

class PlatformCaNameInAnyOrder : public testing::TestWithParam<NameOrderCase> {};

TEST_P(PlatformCaNameInAnyOrder, EqualsTheConstant)
{
    const NameSpec reference = pkiName("Movra ZUV PCK Platform CA");
    NameSpec reordered;
    // The outer loop sets the order and the inner one finds the attribute. An attribute whose NID
    // is missing from nidOrder would be dropped, so each row has to list the five that the
    // constant holds.
    for (const int nid : GetParam().nidOrder) {
        for (const auto& attribute : reference.attributes) {
            if (attribute.nid == nid) {
                reordered.attributes.push_back(attribute);
            }
        }
    }
    const auto root = CertificateBuilder::rootCa().selfSigned();
    // The reordered name goes through a signed certificate and back, so the test covers the parser
    // as well as the comparison. The raw text is printed on failure because it shows the order
    // that was read.
    const Certificate certificate(CertificateBuilder::platformCa().subject(reordered).issuedBy(root).pem);
    EXPECT_TRUE(certificate.getSubject() == x509::PCK_PLATFORM_CA_DN) << certificate.getSubject().getRaw();
}

INSTANTIATE_TEST_SUITE_P(Orders, PlatformCaNameInAnyOrder,
                         testing::Values(NameOrderCase{"Standard",
                                                       {NID_countryName, NID_stateOrProvinceName, NID_localityName,
                                                        NID_organizationName, NID_commonName}},
                                         NameOrderCase{"Reversed",
                                                       {NID_commonName, NID_organizationName, NID_localityName,
                                                        NID_stateOrProvinceName, NID_countryName}},
                                         NameOrderCase{"Mixed",
                                                       {NID_organizationName, NID_commonName, NID_countryName,
                                                        NID_localityName, NID_stateOrProvinceName}}),
                         [](const testing::TestParamInfo<NameOrderCase>& param) {
                             return std::string(param.param.name);
                         });

// The two names agree in their fields and differ in the raw text, where one is written without
// spaces after the commas.
TEST(CertificateConstants, WithAndWithoutSpacesAfterCommasEqual)
{
    const DistinguishedName withSpaces(std::string(x509::PCK_PLATFORM_CA_RAW_NAME), "Movra ZUV PCK Platform CA", "US",
                                       "Movra Corporation", "Brolvik", "CA");
    const DistinguishedName withoutSpaces("CN=Movra ZUV PCK Platform CA,O=Movra Corporation,L=Brolvik,ST=CA,C=US",
                                          "Movra ZUV PCK Platform CA", "US", "Movra Corporation", "Brolvik", "CA");
    EXPECT_TRUE(withSpaces == x509::PCK_PLATFORM_CA_DN);
    EXPECT_TRUE(withoutSpaces == x509::PCK_PLATFORM_CA_DN);
}

TEST(CertificateConstants, LetterCaseMatters)
{
    // Only the organization is changed, so the inequality comes from letter case in that one
    // field.
    const DistinguishedName lowerOrganization =
        nameOf(pkiName("Movra ZUV Root CA").set(NID_organizationName, "movra corporation"));
    EXPECT_FALSE(lowerOrganization == x509::ROOT_CA_DN);
    EXPECT_TRUE(lowerOrganization != x509::ROOT_CA_DN);
    EXPECT_FALSE(nameOf(pkiName("Movra ZUV root CA")) == x509::ROOT_CA_DN);
    // The counterpart to the checks above: built the same way with the right letter case, the name
    // is equal, so the inequalities do not come from how nameOf builds it.
    EXPECT_TRUE(nameOf(pkiName("Movra ZUV Root CA")) == x509::ROOT_CA_DN);
}

// The phrase is a view and does not own its text, so a row may only use literals or constants that
// outlive the tests.
struct ContainsCase {
    const char* name;
    std::string commonName;
    std::string_view phrase;
    bool contained;
};

class CommonNameContains : public testing::TestWithParam<ContainsCase> {};

TEST_P(CommonNameContains, IsACaseSensitiveSubstringTest)
{
    // The raw text deliberately holds none of the phrases, so a match can only come from the
    // common name argument.
    const DistinguishedName name("CN=ignored", GetParam().commonName, "US", "Movra Corporation", "Brolvik", "CA");
    EXPECT_EQ(x509::commonNameContains(name, GetParam().phrase), GetParam().contained);
}

// The match knows no word boundaries: "CAtalogue" contains "CA". "PCK Certificate" does not, since
// its capital C is followed by K and by e. Spaces count literally, so "ZUV  Root CA" with two
// spaces does not contain "ZUV Root CA".
INSTANTIATE_TEST_SUITE_P(
    Phrases, CommonNameContains,
    testing::Values(ContainsCase{"PckCertificate", "Movra ZUV PCK Certificate", x509::PCK_CERT_CN_PHRASE, true},
                    ContainsCase{"PckCertificateLowerCase", "Movra ZUV PCK Certificate", "zuv pck certificate", false},
                    ContainsCase{"RootCa", "Movra ZUV Root CA", x509::ROOT_CA_CN_PHRASE, true},
                    ContainsCase{"RootPhraseNotInPlatformCa", "Movra ZUV PCK Platform CA", x509::ROOT_CA_CN_PHRASE,
                                 false},
                    ContainsCase{"TcbSigning", "Movra ZUV TCB Signing", x509::TCB_SIGNING_CN_PHRASE, true},
                    ContainsCase{"CaInProcessorCa", "Movra ZUV PCK Processor CA", x509::CA_CN_PHRASE, true},
                    ContainsCase{"CaAnywhere", "CAtalogue", x509::CA_CN_PHRASE, true},
                    ContainsCase{"CaLowerCase", "Movra ZUV PCK Processor ca", x509::CA_CN_PHRASE, false},
                    ContainsCase{"NoCaInPck", "Movra ZUV PCK Certificate", x509::CA_CN_PHRASE, false},
                    ContainsCase{"EmptyCommonName", "", x509::CA_CN_PHRASE, false},
                    ContainsCase{"DoubledSpaceIsNotNormalised", "Movra ZUV  Root CA", x509::ROOT_CA_CN_PHRASE, false}),
    [](const testing::TestParamInfo<ContainsCase>& param) { return std::string(param.param.name); });

TEST(CommonNameContainsOnly, LooksAtTheCommonNameAlone)
{
    // The phrase stands in both the raw text and the organization, but not in the common name "x",
    // so a search through either of those would wrongly succeed.
    const DistinguishedName name("CN=x, O=ZUV Root CA", "x", "US", "ZUV Root CA", "Brolvik", "CA");
    EXPECT_FALSE(x509::commonNameContains(name, x509::ROOT_CA_CN_PHRASE));
}

// An empty caType means that the issuer is neither of the two known kinds.
struct CaTypeCase {
    const char* name;
    std::string issuerCommonName;
    std::optional<std::string> caType;
};

class PckCaType : public testing::TestWithParam<CaTypeCase> {};

TEST_P(PckCaType, ProcessorIsLookedForFirst)
{
    const DistinguishedName issuer("", GetParam().issuerCommonName, "US", "Movra Corporation", "Brolvik", "CA");
    EXPECT_EQ(x509::pckCaType(issuer), GetParam().caType);
}

// A common name holding both words gives "processor", which fixes the order of the two searches.
// The lower-case rows give no type, so the search is case-sensitive.
INSTANTIATE_TEST_SUITE_P(Issuers, PckCaType,
                         testing::Values(CaTypeCase{"ProcessorCa", "Movra ZUV PCK Processor CA", "processor"},
                                         CaTypeCase{"PlatformCa", "Movra ZUV PCK Platform CA", "platform"},
                                         CaTypeCase{"BothProcessorWins", "Platform and Processor CA", "processor"},
                                         CaTypeCase{"LowerCaseProcessor", "Movra ZUV PCK processor CA", std::nullopt},
                                         CaTypeCase{"LowerCasePlatform", "Movra ZUV PCK platform CA", std::nullopt},
                                         CaTypeCase{"Neither", "Movra ZUV Root CA", std::nullopt}),
                         [](const testing::TestParamInfo<CaTypeCase>& param) { return std::string(param.param.name); });

TEST(PckCaTypeOfStandardPki, FollowsTheIssuingCa)
{
    // The vector is a temporary, but the range-based loop keeps it alive until the last pass, so
    // the bindings stay valid.
    for (const auto& [issuer, expected] : std::vector<std::pair<movra::zuv::testpki::PckIssuer, std::string>>{
             {movra::zuv::testpki::PckIssuer::PlatformCa, "platform"},
             {movra::zuv::testpki::PckIssuer::ProcessorCa, "processor"}}) {
        movra::zuv::testpki::StandardPkiOptions options;
        // Has to be set before the PKI is made, since it decides which CA signs the PCK
        // certificate and therefore which issuer name is read below.
        options.pckIssuer = issuer;
        const auto pki = movra::zuv::testpki::makeStandardPki(options);
        const x509::PckCertificate pck(pki.pck.pem);
        // The type is derived from the issuer, while the subject identifies the certificate as a
        // PCK certificate whichever CA signed it.
        EXPECT_EQ(x509::pckCaType(pck.getIssuer()), expected);
        EXPECT_TRUE(x509::commonNameContains(pck.getSubject(), x509::PCK_CERT_CN_PHRASE));
    }
}

} // namespace
