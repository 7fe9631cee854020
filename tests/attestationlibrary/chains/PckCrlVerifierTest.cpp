// PckCrlVerifier: a CRL against its issuer certificate (verify), the shape of its issuer chain
// (verifyIssuerChain), and both together with the trusted root (verifyWithIssuerChain).
#include "attestationlibrary/verifiers/PckCrlVerifier.h"
#include "testpki/CrlBuilder.h"
#include "testpki/StandardPki.h"

#include <gtest/gtest.h>

#include <openssl/obj_mac.h>

#include <algorithm>
#include <functional>
#include <string>

namespace {

using namespace movra::zuv::kivo;
using namespace movra::zuv::testpki;
using movra::zuv::kivo::pckparser::CrlStore;

// Runs PckCrlVerifier's checks over tables of CRLs, chains and trusted roots, with one expected
// status per row. Rows hold functions that edit a builder or return PEM text; the test body parses
// the CRL and chain first and asserts that they parse, so the status under test comes from the
// verifier. Rows with two faults fix the order of the checks. The PKI and the second key are made
// once and shared, while a root built anew in a row gets the standard names with a key of its own.
const StandardPki& pki()
{
    static const StandardPki standard = makeStandardPki();
    return standard;
}

// A key that belongs to no certificate of the shared PKI, for signatures that are well formed but
// do not verify.
const KeyPair& otherKey()
{
    static const KeyPair key = KeyPair::generate();
    return key;
}

Certificate parsed(const IssuedCertificate& certificate)
{
    return Certificate::parse(certificate.pem);
}

// Builds a CRL that verifies against the given issuer: the issuer's key signs it and the issuer's
// certificate supplies the name. Rows then change what they need.
CrlBuilder crlOf(const IssuedCertificate& issuer)
{
    CrlBuilder builder(issuer.keyPair);
    builder.issuedBy(issuer.x509.get());
    return builder;
}

// Uses EXPECT because gtest's ASSERT macros cannot stand in a function that returns a value.
// Handing back the caller's store lets the call sit inside another expression.
CrlStore& parsedInto(CrlStore& store, const CrlBuilder& builder)
{
    EXPECT_TRUE(store.parse(builder.pem()));
    return store;
}

// ---- verify: the CRL against the certificate that issued it ----

struct VerifyCase {
    const char* name;
    // Runs before the CRL is encoded and signed, so a row that changes only the issuer still has a
    // valid signature.
    std::function<void(CrlBuilder&)> edit;
    Status expected;
};

// Each of the six texts of the issuer on its own, then the extensions, then the signature.
const VerifyCase VERIFY_CASES[] = {
    {"IssuedByThePlatformCa", [](CrlBuilder&) {}, STATUS_OK},
    {"IssuerPrintedOtherwise",
     [](CrlBuilder& crl) { std::reverse(crl.issuer.attributes.begin(), crl.issuer.attributes.end()); },
     STATUS_CRL_UNKNOWN_ISSUER},
    {"OtherCommonName", [](CrlBuilder& crl) { crl.issuer.set(NID_commonName, "Movra ZUV PCK Processor CA"); },
     STATUS_CRL_UNKNOWN_ISSUER},
    {"OtherCountry", [](CrlBuilder& crl) { crl.issuer.set(NID_countryName, "CA"); }, STATUS_CRL_UNKNOWN_ISSUER},
    {"OtherOrganization", [](CrlBuilder& crl) { crl.issuer.set(NID_organizationName, "Movra"); },
     STATUS_CRL_UNKNOWN_ISSUER},
    {"OtherLocality", [](CrlBuilder& crl) { crl.issuer.set(NID_localityName, "Elsewhere"); },
     STATUS_CRL_UNKNOWN_ISSUER},
    {"OtherState", [](CrlBuilder& crl) { crl.issuer.set(NID_stateOrProvinceName, "NY"); }, STATUS_CRL_UNKNOWN_ISSUER},
    {"UnknownIssuerWinsOverBadSignature",
     [](CrlBuilder& crl) {
         // Each fault alone has its own status in this table. Together they give the issuer's,
         // which shows that the names are compared before the signature is checked.
         crl.issuer.set(NID_localityName, "Elsewhere");
         crl.signer = otherKey();
     },
     STATUS_CRL_UNKNOWN_ISSUER},
    // A CRL without CRL Number does not parse, so only a missing authority key identifier gives 31;
    // a further extension does not make up for it.
    {"WithoutAuthorityKeyIdentifier", [](CrlBuilder& crl) { crl.authorityKeyId.reset(); },
     STATUS_CRL_INVALID_EXTENSIONS},
    {"WithoutAuthorityKeyIdentifierButAnother",
     [](CrlBuilder& crl) {
         crl.authorityKeyId.reset();
         crl.addExtension("2.5.29.28", {0x30, 0x00});
     },
     STATUS_CRL_INVALID_EXTENSIONS},
    {"MissingExtensionWinsOverBadSignature",
     [](CrlBuilder& crl) {
         // Extensions are likewise judged before the signature, so the wrong key goes unreported.
         crl.authorityKeyId.reset();
         crl.signer = otherKey();
     },
     STATUS_CRL_INVALID_EXTENSIONS},
    {"SignedByAnotherKey", [](CrlBuilder& crl) { crl.signer = otherKey(); }, STATUS_CRL_INVALID_SIGNATURE},
    {"FlippedSignatureBit", [](CrlBuilder& crl) { crl.signatureDefect = SignatureDefect::FlippedBit; },
     STATUS_CRL_INVALID_SIGNATURE},
    {"EmptySignature", [](CrlBuilder& crl) { crl.signatureDefect = SignatureDefect::Empty; },
     STATUS_CRL_INVALID_SIGNATURE},
};

class PckCrlVerify : public ::testing::TestWithParam<VerifyCase> {};

TEST_P(PckCrlVerify, GivesStatus)
{
    CrlBuilder builder = crlOf(pki().platformCa);
    GetParam().edit(builder);
    CrlStore crl;
    // A wrong issuer, a missing authority key identifier or a bad signature does not stop the
    // parse; reporting them is left to verify.
    ASSERT_TRUE(crl.parse(builder.pem()));
    EXPECT_EQ(PckCrlVerifier().verify(crl, parsed(pki().platformCa)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Crls, PckCrlVerify, ::testing::ValuesIn(VERIFY_CASES),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(PckCrlVerifier, IsIssuedByCaLooksForCaInTheIssuerCommonName)
{
    CrlStore rootCaCrl;
    CrlStore pckCrl;
    CrlStore lowerCase;
    CrlBuilder lowerCaseBuilder = crlOf(pki().rootCa);
    // The name still ends in the same two letters but in lower case, which shows that the search
    // is case-sensitive.
    lowerCaseBuilder.issuer.set(NID_commonName, "Movra ZUV Root ca");
    EXPECT_TRUE(PckCrlVerifier().isIssuedByCa(parsedInto(rootCaCrl, crlOf(pki().rootCa))));
    EXPECT_TRUE(PckCrlVerifier().isIssuedByCa(parsedInto(pckCrl, crlOf(pki().processorCa))));
    EXPECT_FALSE(PckCrlVerifier().isIssuedByCa(parsedInto(lowerCase, lowerCaseBuilder)));
}

// ---- verifyIssuerChain: the chain shape the CRL's issuer asks for ----

// A parsed chain that answers no topmost or no root certificate, which no parsed text gives.
class ChainWithoutRole : public CertificateChain {
public:
    enum class Missing { Topmost, Root };
    // parse is inherited unchanged, so the object holds real certificates and only the one chosen
    // getter answers null.
    explicit ChainWithoutRole(Missing missing) : missing_(missing) {}

    std::shared_ptr<const Certificate> getTopmostCertificate() const override
    {
        // Takes effect only through the virtual call: a CertificateChain copied from this object
        // would answer the real certificate again.
        return missing_ == Missing::Topmost ? nullptr : CertificateChain::getTopmostCertificate();
    }
    std::shared_ptr<const Certificate> getRootCertificate() const override
    {
        return missing_ == Missing::Root ? nullptr : CertificateChain::getRootCertificate();
    }

private:
    Missing missing_;
};

struct ShapeCase {
    const char* name;
    // CRL and chain are functions so that the PKI is built at run time and not while the static
    // table is initialised.
    std::function<std::string()> crl;
    std::function<std::string()> chain;
    Status expected;
};

std::string rootCaCrl()
{
    return crlOf(pki().rootCa).pem();
}

std::string platformCaCrl()
{
    return crlOf(pki().platformCa).pem();
}

std::string rootAlone()
{
    return pki().rootCa.pem;
}

std::string platformCaAndRoot()
{
    return pemChain({pki().platformCa, pki().rootCa});
}

// The certificate count depends on the CRL: one for a root CA CRL, two for a CRL of a PCK CA. So
// platformCaAndRoot is right for platformCaCrl but gives
// STATUS_CRL_ISSUER_CHAIN_UNSUPPORTED_FORMAT for rootCaCrl.
const ShapeCase SHAPE_CASES[] = {
    {"RootCaCrlWithRootAlone", rootCaCrl, rootAlone, STATUS_OK},
    {"PlatformCaCrlWithCaAndRoot", platformCaCrl, platformCaAndRoot, STATUS_OK},
    {"ProcessorCaCrlWithCaAndRoot", [] { return crlOf(pki().processorCa).pem(); },
     [] {
         // The root comes first here and the CA first in the platform row: roles follow from the
         // certificates, not from their place in the text.
         return pemChain({pki().rootCa, pki().processorCa});
     },
     STATUS_OK},
    {"NoRootInChain", platformCaCrl, [] { return pki().platformCa.pem; }, STATUS_ROOT_CA_NOT_IN_CRL_ISSUER_CHAIN},
    {"RootSignedByAnotherKey", rootCaCrl,
     [] { return CertificateBuilder::rootCa().signedWith(otherKey()).selfSigned().pem; },
     STATUS_CRL_ISSUER_CHAIN_INVALID},
    {"RootIssuerDiffersInLocality", rootCaCrl,
     [] {
         // The issuer keeps the root's common name but has another locality than the subject. The
         // certificate is still taken for the chain's root, since the status is not
         // STATUS_ROOT_CA_NOT_IN_CRL_ISSUER_CHAIN; what fails is the match of issuer and subject.
         return CertificateBuilder::rootCa()
             .issuerName(pkiName("Movra ZUV Root CA").set(NID_localityName, "Elsewhere"))
             .selfSigned()
             .pem;
     },
     STATUS_CRL_ISSUER_CHAIN_INVALID},
    {"RootCaCrlWithTwoCertificates", rootCaCrl, platformCaAndRoot, STATUS_CRL_ISSUER_CHAIN_UNSUPPORTED_FORMAT},
    {"PckCrlWithRootAlone", platformCaCrl, rootAlone, STATUS_CRL_ISSUER_CHAIN_UNSUPPORTED_FORMAT},
    {"PckCrlWithThreeCertificates", platformCaCrl, [] { return pki().pckChainPem(); },
     STATUS_CRL_ISSUER_CHAIN_UNSUPPORTED_FORMAT},
    {"PckCrlWithSigningCertificateAsIntermediate", platformCaCrl, [] { return pki().tcbSigningChainPem(); },
     STATUS_CRL_ISSUER_CHAIN_INVALID},
    {"PckCrlWithIntermediateOfAnotherRoot", platformCaCrl,
     [] {
         // The foreign root has the standard names, so the intermediate's issuer matches
         // pki().rootCa by name; only its signature, made with the foreign root's key, fails to
         // verify.
         const IssuedCertificate foreignCa =
             CertificateBuilder::platformCa().issuedBy(CertificateBuilder::rootCa().selfSigned());
         return pemChain({foreignCa, pki().rootCa});
     },
     STATUS_CRL_ISSUER_CHAIN_INVALID},
    // The platform CA's CRL with the processor CA in the chain: the shape allows either CA name.
    {"PlatformCaCrlWithProcessorCa", platformCaCrl,
     [] {
         // Matching the CRL to its exact CA is left to verify, which answers
         // STATUS_CRL_UNKNOWN_ISSUER when the common name differs.
         return pemChain({pki().processorCa, pki().rootCa});
     },
     STATUS_OK},
    {"CrlOfAnotherIssuer", [] { return crlOf(pki().tcbSigning).pem(); }, rootAlone, STATUS_CRL_UNKNOWN_ISSUER},
    {"CrlOfAnotherIssuerWithCaAndRoot", [] { return crlOf(pki().tcbSigning).pem(); }, platformCaAndRoot,
     STATUS_CRL_UNKNOWN_ISSUER},
};

class VerifyIssuerChain : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(VerifyIssuerChain, GivesStatus)
{
    CrlStore crl;
    ASSERT_TRUE(crl.parse(GetParam().crl()));
    CertificateChain chain;
    // Parsing accepts chains of the wrong shape, even one without a root; judging the shape is the
    // verifier's part.
    ASSERT_EQ(chain.parse(GetParam().chain()), STATUS_OK);
    EXPECT_EQ(PckCrlVerifier().verifyIssuerChain(chain, crl), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Shapes, VerifyIssuerChain, ::testing::ValuesIn(SHAPE_CASES),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(PckCrlVerifier, PckCrlChainWithoutTopmostCertificateIsMissingItsIntermediate)
{
    CrlStore crl;
    ASSERT_TRUE(crl.parse(platformCaCrl()));
    // The text parsed into it is a full chain, so the null topmost certificate is the only fault.
    ChainWithoutRole chain(ChainWithoutRole::Missing::Topmost);
    ASSERT_EQ(chain.parse(platformCaAndRoot()), STATUS_OK);
    EXPECT_EQ(PckCrlVerifier().verifyIssuerChain(chain, crl), STATUS_INTERMEDIATE_CA_MISSING);
}

// ---- verifyWithIssuerChain: shape, CRL signature and the trusted root ----

struct WithChainCase {
    const char* name;
    std::function<std::string()> crl;
    std::function<std::string()> chain;
    std::function<std::string()> trustedRoot;
    Status expected;
};

std::string trustedRoot()
{
    return pki().rootCa.pem;
}

// The rows pin the order: chain shape, then the CRL against its issuer, then the trusted root. A
// trusted root with other names or a signature that is not its own gives
// STATUS_TRUSTED_ROOT_CA_INVALID; one that is sound but is not the chain's root gives
// STATUS_ROOT_CA_UNTRUSTED.
const WithChainCase WITH_CHAIN_CASES[] = {
    {"RootCaCrl", rootCaCrl, rootAlone, trustedRoot, STATUS_OK},
    {"PlatformCaCrl", platformCaCrl, platformCaAndRoot, trustedRoot, STATUS_OK},
    {"ShapeFailureComesFirst", rootCaCrl, platformCaAndRoot,
     [] { return CertificateBuilder::rootCa().selfSigned().pem; }, STATUS_CRL_ISSUER_CHAIN_UNSUPPORTED_FORMAT},
    // The shape compares attributes only; verify also compares the printed form.
    {"CrlIssuerPrintedOtherwise",
     [] {
         CrlBuilder crl = crlOf(pki().rootCa);
         std::reverse(crl.issuer.attributes.begin(), crl.issuer.attributes.end());
         return crl.pem();
     },
     rootAlone, trustedRoot, STATUS_CRL_UNKNOWN_ISSUER},
    {"CrlSignedByTheRootForThePlatformCa",
     [] {
         CrlBuilder crl = crlOf(pki().platformCa);
         // The root is part of the chain and its key is genuine, yet a CRL that names the platform
         // CA must be signed with the platform CA's key.
         crl.signer = pki().rootCa.keyPair;
         return crl.pem();
     },
     platformCaAndRoot, trustedRoot, STATUS_CRL_INVALID_SIGNATURE},
    {"CrlWithoutAuthorityKeyIdentifier",
     [] {
         CrlBuilder crl = crlOf(pki().rootCa);
         crl.authorityKeyId.reset();
         return crl.pem();
     },
     rootAlone, trustedRoot, STATUS_CRL_INVALID_EXTENSIONS},
    {"CrlFailureComesBeforeTrustedRoot",
     [] {
         CrlBuilder crl = crlOf(pki().rootCa);
         // This row's trusted root is the platform CA, which by itself gives
         // STATUS_TRUSTED_ROOT_CA_INVALID in the next row; here the broken signature is reported
         // instead.
         crl.signatureDefect = SignatureDefect::FlippedBit;
         return crl.pem();
     },
     rootAlone, [] { return pki().platformCa.pem; }, STATUS_CRL_INVALID_SIGNATURE},
    {"TrustedRootOfAnotherName", rootCaCrl, rootAlone, [] { return pki().platformCa.pem; },
     STATUS_TRUSTED_ROOT_CA_INVALID},
    {"TrustedRootDiffersInLocality", rootCaCrl, rootAlone,
     [] { return CertificateBuilder::rootCa().subjectAttribute(NID_localityName, "Elsewhere").selfSigned().pem; },
     STATUS_TRUSTED_ROOT_CA_INVALID},
    {"TrustedRootNotSignedByItself", rootCaCrl, rootAlone,
     [] { return CertificateBuilder::rootCa().signedWith(otherKey()).selfSigned().pem; },
     STATUS_TRUSTED_ROOT_CA_INVALID},
    {"TrustedRootIsAnotherRootOfTheSameNames", rootCaCrl, rootAlone,
     [] { return CertificateBuilder::rootCa().selfSigned().pem; }, STATUS_ROOT_CA_UNTRUSTED},
    {"PckCrlTrustedRootIsAnotherRootOfTheSameNames", platformCaCrl, platformCaAndRoot,
     [] { return CertificateBuilder::rootCa().selfSigned().pem; }, STATUS_ROOT_CA_UNTRUSTED},
};

class VerifyWithIssuerChain : public ::testing::TestWithParam<WithChainCase> {};

TEST_P(VerifyWithIssuerChain, GivesStatus)
{
    CrlStore crl;
    ASSERT_TRUE(crl.parse(GetParam().crl()));
    CertificateChain chain;
    ASSERT_EQ(chain.parse(GetParam().chain()), STATUS_OK);
    const Certificate root = Certificate::parse(GetParam().trustedRoot());
    EXPECT_EQ(PckCrlVerifier().verifyWithIssuerChain(crl, chain, root), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, VerifyWithIssuerChain, ::testing::ValuesIn(WITH_CHAIN_CASES),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(PckCrlVerifier, ChainWithoutTopmostOrRootCertificate)
{
    CrlStore crl;
    ASSERT_TRUE(crl.parse(rootCaCrl()));
    const Certificate root = parsed(pki().rootCa);

    // A root CA CRL needs no intermediate, so the null topmost certificate is not reported as
    // STATUS_INTERMEDIATE_CA_MISSING, as it is for the platform CA's CRL; the CRL is left with no
    // issuer to match.
    ChainWithoutRole noTopmost(ChainWithoutRole::Missing::Topmost);
    ASSERT_EQ(noTopmost.parse(rootAlone()), STATUS_OK);
    EXPECT_EQ(PckCrlVerifier().verifyWithIssuerChain(crl, noTopmost, root), STATUS_CRL_UNKNOWN_ISSUER);

    // A null root has a status of its own, STATUS_ROOT_CA_MISSING, apart from the
    // STATUS_ROOT_CA_NOT_IN_CRL_ISSUER_CHAIN that a parsed chain without a root gives.
    ChainWithoutRole noRoot(ChainWithoutRole::Missing::Root);
    ASSERT_EQ(noRoot.parse(rootAlone()), STATUS_OK);
    EXPECT_EQ(PckCrlVerifier().verifyWithIssuerChain(crl, noRoot, root), STATUS_ROOT_CA_MISSING);
}

} // namespace
