// CertificateChain: which certificate takes which role, and which status a failing block gives.
#include "attestationlibrary/certificates/CertificateChain.h"
#include "testpki/StandardPki.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace movra::zuv::kivo;
using namespace movra::zuv::testpki;

// Built at its first use, so the parameter tables can call it without depending on the order in
// which statics are initialised. It lives to the end of the run, which keeps the references that
// the helpers below return valid.
const StandardPki& pki()
{
    static const StandardPki standard = makeStandardPki();
    return standard;
}

// Gives the expected value for a comparison by content: the tests compare it with what the chain
// holds through Certificate's operator==, not by address.
Certificate parsed(const IssuedCertificate& certificate)
{
    return Certificate::parse(certificate.pem);
}

// A root, platform CA and PCK certificate in each of the six orders of the text.
class ChainInAnyOrder : public ::testing::TestWithParam<std::array<int, 3>> {};

// The parameter holds indexes into roles in the order of the text: {2, 0, 1} writes the PCK
// certificate, then the root, then the CA. getCertificates must follow that order, while the
// getters for the roles must give the same certificates for every order.
TEST_P(ChainInAnyOrder, FindsTheSameRoles)
{
    const std::array<const IssuedCertificate*, 3> roles{&pki().rootCa, &pki().platformCa, &pki().pck};
    // Text before, between and after the blocks has to be skipped without affecting the status or
    // the number of certificates.
    std::string text = "leading text\n";
    for (const int index : GetParam()) {
        text += roles[static_cast<size_t>(index)]->pem + "between\n";
    }

    CertificateChain chain;
    ASSERT_EQ(chain.parse(text), STATUS_OK);
    ASSERT_EQ(chain.size(), 3u);
    const auto certificates = chain.getCertificates();
    for (size_t i = 0; i < certificates.size(); ++i) {
        EXPECT_EQ(*certificates[i], parsed(*roles[static_cast<size_t>(GetParam()[i])])) << "position " << i;
    }
    // The checks below dereference these pointers, so a null has to end the test here.
    ASSERT_TRUE(chain.getRootCertificate() && chain.getTopmostCertificate() && chain.getPckCertificate() &&
                chain.getIntermediateCertificate());
    EXPECT_EQ(*chain.getRootCertificate(), parsed(pki().rootCa));
    // Topmost is the certificate that issues none of the others, here the PCK certificate,
    // wherever it stands in the text.
    EXPECT_EQ(*chain.getTopmostCertificate(), parsed(pki().pck));
    EXPECT_EQ(*chain.getIntermediateCertificate(), parsed(pki().platformCa));
    // The cast picks the comparison of the base type, as the other side is a plain Certificate.
    EXPECT_EQ(static_cast<const Certificate&>(*chain.getPckCertificate()), parsed(pki().pck));
    // Compares the pointers: the search must return the object the chain already holds, not a
    // copy.
    EXPECT_EQ(chain.findBySubject(parsed(pki().platformCa).getSubject()), chain.getIntermediateCertificate());
}

const std::array<int, 3> ORDERS[] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};

// Joins the roles in text order, so {1, 0, 2} gives "CaRootPck". The test framework needs a
// distinct name for each parameter, made of letters and digits.
std::string orderName(const ::testing::TestParamInfo<std::array<int, 3>>& order)
{
    const char* roleNames[] = {"Root", "Ca", "Pck"};
    std::string name;
    for (const int index : order.param) {
        name += roleNames[index];
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Orders, ChainInAnyOrder, ::testing::ValuesIn(ORDERS), orderName);

TEST(CertificateChain, SingleSelfIssuedCertificateIsRootAndTopmostButNoIntermediate)
{
    CertificateChain chain;
    ASSERT_EQ(chain.parse(pki().rootCa.pem), STATUS_OK);
    ASSERT_EQ(chain.size(), 1u);
    // A root issues itself, which must not keep it from being topmost. Both getters give the one
    // stored object.
    EXPECT_EQ(chain.getRootCertificate(), chain.getCertificates()[0]);
    EXPECT_EQ(chain.getTopmostCertificate(), chain.getCertificates()[0]);
    EXPECT_EQ(chain.getIntermediateCertificate(), nullptr);
    EXPECT_EQ(chain.getPckCertificate(), nullptr);
}

TEST(CertificateChain, SigningChainHasNoIntermediateBecauseItsCommonNameLacksCa)
{
    CertificateChain chain;
    ASSERT_EQ(chain.parse(pki().tcbSigningChainPem()), STATUS_OK);
    EXPECT_EQ(*chain.getTopmostCertificate(), parsed(pki().tcbSigning));
    EXPECT_EQ(*chain.getRootCertificate(), parsed(pki().rootCa));
    // Null although the chain holds a certificate besides the root: a chain can parse with
    // STATUS_OK and have no intermediate, so a caller has to check the pointer.
    EXPECT_EQ(chain.getIntermediateCertificate(), nullptr);
}

TEST(CertificateChain, CertificatesWithTheSameSubjectDoNotIssueEachOtherAndTheLaterWins)
{
    // Two platform CAs of one name under the root: both issue nothing, the later is topmost.
    const IssuedCertificate first = CertificateBuilder::platformCa().serial({0x61}).issuedBy(pki().rootCa);
    const IssuedCertificate second = CertificateBuilder::platformCa().serial({0x62}).issuedBy(pki().rootCa);
    // Both text orders are tried, which shows that position decides and not the serial number.
    // With first before second, topmost has serial 0x62, while the intermediate and the search by
    // subject give 0x61. Swapped, the answers swap too.
    for (const auto& [earlier, later] : {std::pair{&first, &second}, std::pair{&second, &first}}) {
        CertificateChain chain;
        ASSERT_EQ(chain.parse(pemChain({pki().rootCa, *earlier, *later})), STATUS_OK);
        EXPECT_EQ(*chain.getTopmostCertificate(), parsed(*later));
        EXPECT_EQ(*chain.getIntermediateCertificate(), parsed(*earlier));
        EXPECT_EQ(*chain.findBySubject(parsed(first).getSubject()), parsed(*earlier));
    }

    // Two self-issued roots of one name: the later is root and topmost.
    const IssuedCertificate otherRoot = CertificateBuilder::rootCa().serial({0x63}).selfSigned();
    CertificateChain roots;
    ASSERT_EQ(roots.parse(pemChain({pki().rootCa, otherRoot})), STATUS_OK);
    EXPECT_EQ(*roots.getRootCertificate(), parsed(otherRoot));
    EXPECT_EQ(*roots.getTopmostCertificate(), parsed(otherRoot));
    // The search by subject stops at the earlier match, whereas the root getter settles on the
    // later one, so for two roots of one name they give different certificates.
    EXPECT_EQ(*roots.findBySubject(parsed(otherRoot).getSubject()), parsed(pki().rootCa));
}

// A certificate that lacks a required X.509 extension, and a block that is no certificate.
const IssuedCertificate& lacksExtension()
{
    // Issued by the real root and complete apart from KeyUsage, so that the missing extension is
    // the one defect the status can come from.
    static const IssuedCertificate certificate =
        CertificateBuilder::platformCa().without(RequiredExtension::KeyUsage).issuedBy(pki().rootCa);
    return certificate;
}

// The markers are in order, so this counts as a block of the text and fails only when its content
// is decoded. That sets it apart from text without markers.
const std::string NOT_A_CERTIFICATE = "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n";

// The blocks are joined in their order to make the text to parse. The name becomes part of the
// test's name, so it may hold only letters and digits and must not occur twice.
struct StatusCase {
    const char* name;
    std::vector<std::string> blocks;
    Status expected;
};

// The status of a failing block depends on its position and the number of blocks only.
class ChainParseStatus : public ::testing::TestWithParam<StatusCase> {
protected:
    static std::string text(const std::vector<std::string>& blocks)
    {
        std::string joined;
        for (const std::string& block : blocks) {
            joined += block;
        }
        return joined;
    }
};

TEST_P(ChainParseStatus, IsTheStatusOfTheFirstFailingBlock)
{
    // Each row gets a fresh chain without a bound of its own, so even the row of four blocks
    // reaches the decoding of the fourth.
    CertificateChain chain;
    EXPECT_EQ(chain.parse(text(GetParam().blocks)), GetParam().expected);
}

// This and the next three are short names that keep the tables readable. Each returns a reference
// into a static object, which outlives the tables.
const std::string& bad()
{
    return lacksExtension().pem;
}
const std::string& root()
{
    return pki().rootCa.pem;
}
const std::string& ca()
{
    return pki().platformCa.pem;
}
const std::string& pck()
{
    return pki().pck.pem;
}

// Makes an extension that is present but lacks one pair. This counts as invalid extensions,
// whereas a pair that is present with a value of the wrong length, as made by withShortFmspc,
// gives the unsupported format status.
PlatformExtensionBuilder withoutPpid()
{
    return PlatformExtensionBuilder().removePair(platform_oid::PPID);
}

PlatformExtensionBuilder withShortFmspc()
{
    return PlatformExtensionBuilder().setPairValue(platform_oid::FMSPC, {0x04, 0x02, 0x00, 0x90});
}

// A missing extension is reported by position: block 1 gives the root status, block 2 the signing
// status when it is the last of two and the intermediate status when a third follows, and block 3
// or 4 the PCK status. A block that is no certificate gives the unsupported format status at any
// position tried. The last three rows put the PCK certificate first and still do not expect the
// root status, so defects of the platform extension are not reported by position.
const std::vector<StatusCase>& statusCases()
{
    static const std::vector<StatusCase> cases{
        {"NothingToParse", {}, STATUS_UNSUPPORTED_CERT_FORMAT},
        {"OnlyTextWithoutBlocks", {"no certificate here\n"}, STATUS_UNSUPPORTED_CERT_FORMAT},
        {"FirstOfOneLacksExtension", {bad()}, STATUS_ROOT_CA_INVALID_EXTENSIONS},
        {"FirstOfThreeLacksExtension", {bad(), root(), pck()}, STATUS_ROOT_CA_INVALID_EXTENSIONS},
        {"SecondOfTwoLacksExtension", {root(), bad()}, STATUS_TCB_SIGNING_CERT_INVALID_EXTENSIONS},
        {"SecondOfThreeLacksExtension", {root(), bad(), pck()}, STATUS_INTERMEDIATE_CA_INVALID_EXTENSIONS},
        {"ThirdOfThreeLacksExtension", {root(), ca(), bad()}, STATUS_PCK_CERT_INVALID_EXTENSIONS},
        {"FourthOfFourLacksExtension", {root(), ca(), pck(), bad()}, STATUS_PCK_CERT_INVALID_EXTENSIONS},
        {"FirstBlockIsNoCertificate", {NOT_A_CERTIFICATE, root()}, STATUS_UNSUPPORTED_CERT_FORMAT},
        {"ThirdBlockIsNoCertificate", {root(), ca(), NOT_A_CERTIFICATE}, STATUS_UNSUPPORTED_CERT_FORMAT},
        {"NoCertificateBeforeMissingExtension", {root(), NOT_A_CERTIFICATE, bad()}, STATUS_UNSUPPORTED_CERT_FORMAT},
        {"PckWithoutPlatformExtension",
         {CertificateBuilder::pckCertificate().withoutPlatformExtension().issuedBy(pki().platformCa).pem, ca(), root()},
         STATUS_PCK_CERT_INVALID_EXTENSIONS},
        {"PckPlatformExtensionMissingAField",
         {CertificateBuilder::pckCertificate().platformExtension(withoutPpid()).issuedBy(pki().platformCa).pem, ca(),
          root()},
         STATUS_PCK_CERT_INVALID_EXTENSIONS},
        {"PckPlatformExtensionFieldOfWrongLength",
         {CertificateBuilder::pckCertificate().platformExtension(withShortFmspc()).issuedBy(pki().platformCa).pem, ca(),
          root()},
         STATUS_UNSUPPORTED_CERT_FORMAT},
    };
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Texts, ChainParseStatus, ::testing::ValuesIn(statusCases()),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// A chain of a role takes at most its bound of blocks; with more, the text is refused before any
// block is decoded, so a defect that decoding would report gives way to the malformed status.
struct BoundedCase {
    const char* name;
    size_t bound;
    std::vector<std::string> blocks;
    Status expected;
};

// Found by the test framework through the argument's namespace; it prints the row's name in
// failure messages instead of the raw bytes of the struct.
void PrintTo(const BoundedCase& row, std::ostream* out)
{
    *out << row.name;
}

class BoundedChainParse : public ::testing::TestWithParam<BoundedCase> {};

TEST_P(BoundedChainParse, RefusesMoreBlocksThanTheBoundBeforeDecoding)
{
    std::string text;
    for (const std::string& block : GetParam().blocks) {
        text += block;
    }
    CertificateChain chain(GetParam().bound);
    EXPECT_EQ(chain.parse(text), GetParam().expected);
    // This counts the entries of the row, not the markers in the text, so each entry must hold
    // exactly one block. For rows within the bound the number of stored certificates is left open,
    // as parsing may stop at a defect.
    if (GetParam().blocks.size() > GetParam().bound) {
        EXPECT_EQ(chain.size(), 0u) << "nothing was decoded";
    }
}

// The rows put the bounds at three blocks for a PCK chain and two for an issuer chain. The four
// blocks of the second row give STATUS_PCK_CERT_INVALID_EXTENSIONS in statusCases, where no bound
// is passed; here the count is refused first and the defect in the fourth block is never seen.
const std::vector<BoundedCase>& boundedCases()
{
    // Closes a piece that has no begin marker. It is appended to the root's entry in the last row,
    // because an entry of its own would make three entries for a bound of two, and the test would
    // then expect an empty chain.
    const std::string strayEndMarker = "-----END CERTIFICATE-----\n";
    static const std::vector<BoundedCase> cases{
        {"PckChainOfThree", PCK_CHAIN_MAX_CERTIFICATES, {pck(), ca(), root()}, STATUS_OK},
        {"PckChainOfFourWithDefectInFourth",
         PCK_CHAIN_MAX_CERTIFICATES,
         {root(), ca(), pck(), bad()},
         STATUS_UNSUPPORTED_CERT_FORMAT},
        {"IssuerChainOfTwo", ISSUER_CHAIN_MAX_CERTIFICATES, {pki().tcbSigning.pem, root()}, STATUS_OK},
        {"IssuerChainOfRootAlone", ISSUER_CHAIN_MAX_CERTIFICATES, {root()}, STATUS_OK},
        {"IssuerChainSecondOfTwoLacksExtension",
         ISSUER_CHAIN_MAX_CERTIFICATES,
         {root(), bad()},
         STATUS_TCB_SIGNING_CERT_INVALID_EXTENSIONS},
        {"IssuerChainOfThreeWithDefectInFirst",
         ISSUER_CHAIN_MAX_CERTIFICATES,
         {bad(), ca(), root()},
         STATUS_UNSUPPORTED_CERT_FORMAT},
        {"PieceWithoutBeginMarkerDoesNotCount",
         ISSUER_CHAIN_MAX_CERTIFICATES,
         {ca(), root() + strayEndMarker},
         STATUS_OK},
    };
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Roles, BoundedChainParse, ::testing::ValuesIn(boundedCases()),
                         [](const auto& row) { return std::string(row.param.name); });

} // namespace
