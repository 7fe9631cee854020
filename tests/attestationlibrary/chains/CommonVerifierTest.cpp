// CommonVerifier: each slot's success and failure. Names count as equal when their five attributes
// are; only the attributes, never the printed form, decide.
#include "attestationlibrary/verifiers/CommonVerifier.h"
#include "testpki/CrlBuilder.h"
#include "testpki/StandardPki.h"

#include <gtest/gtest.h>

#include <openssl/obj_mac.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace movra::zuv::kivo;
using namespace movra::zuv::testpki;
using movra::zuv::kivo::pckparser::CrlExtension;
using movra::zuv::kivo::pckparser::CrlStore;

// Shared by the tables and the test bodies: a certificate issued in a row verifies only under the
// same root key that the body parses.
const StandardPki& pki()
{
    static const StandardPki standard = makeStandardPki();
    return standard;
}

// A key unrelated to the PKI, which serves as the wrong signer in some rows and as the wrong
// verification key in another.
const KeyPair& otherKey()
{
    static const KeyPair key = KeyPair::generate();
    return key;
}

Certificate parsed(const IssuedCertificate& certificate)
{
    return Certificate::parse(certificate.pem);
}

// The PKI name with its attributes encoded in the opposite order: other printed form, same attributes.
NameSpec reversed(NameSpec name)
{
    // The name is taken by value, so the caller's order stays as it was.
    std::reverse(name.attributes.begin(), name.attributes.end());
    return name;
}

// Changes a single attribute and keeps the rest, so a comparison that left out the locality would
// wrongly find the names equal.
NameSpec withOtherLocality(NameSpec name)
{
    return name.set(NID_localityName, "Elsewhere");
}

// The certificate is given as a function, so it is built when its test runs. The table itself is
// filled before main, when building certificates would depend on the initialisation order of other
// statics.
struct RootCase {
    const char* name;
    std::function<IssuedCertificate()> certificate;
    Status expected;
};

// Two things must hold for a root: issuer and subject are equal, and its own key verifies the
// signature. The row signed by another key breaks only the signature and the locality row only the
// name, yet both expect STATUS_ROOT_CA_INVALID_ISSUER, so the status does not tell which of the
// two failed.
const RootCase ROOT_CASES[] = {
    {"SelfSigned", [] { return pki().rootCa; }, STATUS_OK},
    {"IssuerPrintedOtherwise",
     [] { return CertificateBuilder::rootCa().issuerName(reversed(pkiName("Movra ZUV Root CA"))).selfSigned(); },
     STATUS_OK},
    {"SelfIssuedButSignedByAnotherKey", [] { return CertificateBuilder::rootCa().signedWith(otherKey()).selfSigned(); },
     STATUS_ROOT_CA_INVALID_ISSUER},
    {"IssuerDiffersInLocalityOnly",
     [] {
         return CertificateBuilder::rootCa().issuerName(withOtherLocality(pkiName("Movra ZUV Root CA"))).selfSigned();
     },
     STATUS_ROOT_CA_INVALID_ISSUER},
    {"IssuedByTheRoot", [] { return pki().platformCa; }, STATUS_ROOT_CA_INVALID_ISSUER},
};

class VerifyRootCaCertificate : public ::testing::TestWithParam<RootCase> {};

TEST_P(VerifyRootCaCertificate, GivesStatus)
{
    EXPECT_EQ(CommonVerifier().verifyRootCaCertificate(parsed(GetParam().certificate())), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Roots, VerifyRootCaCertificate, ::testing::ValuesIn(ROOT_CASES),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(CommonVerifier, NamesPrintedOtherwiseReallyDifferInTheirRawForm)
{
    // Guards the "IssuerPrintedOtherwise" rows: the builder must give a different printed form.
    const Certificate root =
        parsed(CertificateBuilder::rootCa().issuerName(reversed(pkiName("Movra ZUV Root CA"))).selfSigned());
    // Both checks are needed. With equal raw forms, a verifier that compared the printed text
    // would pass those rows too and they would prove nothing.
    EXPECT_NE(root.getIssuer().getRaw(), root.getSubject().getRaw());
    EXPECT_EQ(root.getIssuer(), root.getSubject());
}

// Certificates under the root: verifyIntermediateCertificate compares names and checks the
// signature; verifyCertificateSignature checks the signature alone.
struct IssuedCase {
    // One row holds the answers of both methods for the same certificate, which shows where they
    // part.
    const char* name;
    std::function<IssuedCertificate()> certificate;
    Status intermediateStatus;
    bool signatureVerifies;
};

// The locality row separates the two methods: the root's key did sign the certificate, so the
// signature verifies, but the issuer name does not match. In the last two rows it is the other way
// round: the names match and the signature is from another key. A matching name alone is therefore
// not enough for an intermediate.
const IssuedCase ISSUED_CASES[] = {
    {"IssuedByTheRoot", [] { return pki().platformCa; }, STATUS_OK, true},
    {"IssuerPrintedOtherwise",
     [] {
         return CertificateBuilder::platformCa()
             .issuerName(reversed(pkiName("Movra ZUV Root CA")))
             .issuedBy(pki().rootCa);
     },
     STATUS_OK, true},
    {"IssuerDiffersInLocalityOnly",
     [] {
         return CertificateBuilder::platformCa()
             .issuerName(withOtherLocality(pkiName("Movra ZUV Root CA")))
             .issuedBy(pki().rootCa);
     },
     STATUS_INTERMEDIATE_CA_INVALID_ISSUER, true},
    {"SignedByAnotherKey",
     [] { return CertificateBuilder::platformCa().signedWith(otherKey()).issuedBy(pki().rootCa); },
     STATUS_INTERMEDIATE_CA_INVALID_ISSUER, false},
    {"IssuedByAnotherRootOfTheSameName",
     [] { return CertificateBuilder::platformCa().issuedBy(CertificateBuilder::rootCa().selfSigned()); },
     STATUS_INTERMEDIATE_CA_INVALID_ISSUER, false},
};

class IssuedByRoot : public ::testing::TestWithParam<IssuedCase> {};

TEST_P(IssuedByRoot, IntermediateStatusAndSignature)
{
    const Certificate certificate = parsed(GetParam().certificate());
    // Every row is checked against the same root, also the one issued by another root of that
    // name.
    const Certificate root = parsed(pki().rootCa);
    EXPECT_EQ(CommonVerifier().verifyIntermediateCertificate(certificate, root), GetParam().intermediateStatus);
    EXPECT_EQ(CommonVerifier().verifyCertificateSignature(certificate, root), GetParam().signatureVerifies);
}

INSTANTIATE_TEST_SUITE_P(Certificates, IssuedByRoot, ::testing::ValuesIn(ISSUED_CASES),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// Sets the identifier and leaves the other members empty, so an answer of true can rest on the
// identifier alone.
CrlExtension extension(int nid)
{
    return CrlExtension{nid, "", {}};
}

struct ExtensionsCase {
    const char* name;
    std::vector<CrlExtension> extensions;
    std::vector<int> required;
    bool expected;
};

// The count is compared first, then each required identifier is searched from the start of the
// list. With CRL number required twice, one extension fails, as 2 is more than 1. Two extensions
// pass the count, and both searches find the same CRL number, so the answer is true. A repeated
// requirement thus does not need a repeated extension.
const ExtensionsCase EXTENSIONS_CASES[] = {
    {"NothingRequiredOfNothing", {}, {}, true},
    {"BothPresentInCrlOrder",
     {extension(NID_crl_number), extension(NID_authority_key_identifier)},
     {NID_crl_number, NID_authority_key_identifier},
     true},
    {"BothPresentAmongOthers",
     {extension(NID_delta_crl), extension(NID_authority_key_identifier), extension(NID_crl_number)},
     {NID_crl_number, NID_authority_key_identifier},
     true},
    {"OneMissing",
     {extension(NID_crl_number), extension(NID_delta_crl)},
     {NID_crl_number, NID_authority_key_identifier},
     false},
    // More required than present is false before any search, even though the one present matches;
    // only the count rule makes the second of these false.
    {"FewerExtensionsThanRequired", {extension(NID_crl_number)}, {NID_crl_number, NID_authority_key_identifier}, false},
    {"RequiredTwiceButPresentOnce", {extension(NID_crl_number)}, {NID_crl_number, NID_crl_number}, false},
    {"RequiredTwiceFoundTwiceFromTheStart",
     {extension(NID_crl_number), extension(NID_delta_crl)},
     {NID_crl_number, NID_crl_number},
     true},
};

class HasRequiredExtensions : public ::testing::TestWithParam<ExtensionsCase> {};

TEST_P(HasRequiredExtensions, Answers)
{
    EXPECT_EQ(CommonVerifier().hasRequiredExtensions(GetParam().extensions, GetParam().required), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Lists, HasRequiredExtensions, ::testing::ValuesIn(EXTENSIONS_CASES),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// The edit is applied to a builder that is already set up to give a good CRL of the root, so a row
// states only its deviation.
struct CrlSignatureCase {
    const char* name;
    std::function<void(CrlBuilder&)> edit;
    bool expected;
};

// A signature that cannot even be read, or is empty, must give false like one that does not match;
// an exception would fail the test.
const CrlSignatureCase CRL_SIGNATURE_CASES[] = {
    {"SignedByTheIssuer", [](CrlBuilder&) {}, true},
    {"SignedByAnotherKey", [](CrlBuilder& crl) { crl.signer = otherKey(); }, false},
    {"FlippedSignatureBit", [](CrlBuilder& crl) { crl.signatureDefect = SignatureDefect::FlippedBit; }, false},
    {"SignatureNotDerEcdsa", [](CrlBuilder& crl) { crl.signatureDefect = SignatureDefect::NotDerEcdsa; }, false},
    {"EmptySignature", [](CrlBuilder& crl) { crl.signatureDefect = SignatureDefect::Empty; }, false},
};

class VerifyCrlSignature : public ::testing::TestWithParam<CrlSignatureCase> {};

TEST_P(VerifyCrlSignature, WithTheIssuerKey)
{
    CrlBuilder builder(pki().rootCa.keyPair);
    builder.issuedBy(pki().rootCa.x509.get());
    GetParam().edit(builder);
    CrlStore crl;
    // Parsing has to succeed for every row, also with a broken or empty signature, because the
    // signature is judged by verifyCrlSignature and not by the parser.
    ASSERT_TRUE(crl.parse(builder.pem()));
    EXPECT_EQ(CommonVerifier().verifyCrlSignature(crl, parsed(pki().rootCa)), GetParam().expected);
    // No other certificate's key verifies it.
    EXPECT_FALSE(CommonVerifier().verifyCrlSignature(crl, parsed(pki().platformCa)));
}

INSTANTIATE_TEST_SUITE_P(Crls, VerifyCrlSignature, ::testing::ValuesIn(CRL_SIGNATURE_CASES),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

const Bytes MESSAGE{'s', 'i', 'g', 'n', 'e', 'd'};

// Both functions receive the key pair made in the test body, so a row can spoil the signature or
// the key bytes and leave the other part valid.
struct RawSignatureCase {
    const char* name;
    std::function<Bytes(const KeyPair&)> signature;
    std::function<Bytes(const KeyPair&)> keyBytes;
    bool expected;
};

// Gives a raw signature of 64 bytes, as the rows named for 63 and 65 bytes remove or add one.
Bytes validSignature(const KeyPair& key)
{
    return key.signRaw(MESSAGE);
}

Bytes certificateKey(const KeyPair& key)
{
    return key.publicKeyUncompressed();
}

// The signature and the key arrive as plain bytes here, so the rows also cover wrong lengths and
// keys that are no valid point. Each of these has to give false. The last row passes the key
// without its leading marker byte, which the method requires.
const RawSignatureCase RAW_SIGNATURE_CASES[] = {
    {"Valid", validSignature, certificateKey, true},
    {"SignatureOf63Bytes",
     [](const KeyPair& key) {
         Bytes signature = validSignature(key);
         signature.pop_back();
         return signature;
     },
     certificateKey, false},
    {"SignatureOf65Bytes",
     [](const KeyPair& key) {
         Bytes signature = validSignature(key);
         // The first 64 bytes are still a valid signature, so only a check of the length can
         // refuse this one.
         signature.push_back(0);
         return signature;
     },
     certificateKey, false},
    {"EmptySignature", [](const KeyPair&) { return Bytes{}; }, certificateKey, false},
    {"SignatureOfAnotherMessage",
     [](const KeyPair& key) {
         return key.signRaw(Bytes{'o', 't', 'h', 'e', 'r'});
     },
     certificateKey, false},
    {"AnotherKey", validSignature, [](const KeyPair&) { return otherKey().publicKeyUncompressed(); }, false},
    {"KeyNotOnTheCurve", validSignature,
     [](const KeyPair& key) {
         Bytes bytes = certificateKey(key);
         // The last byte belongs to the Y coordinate in the uncompressed form. Flipping its lowest
         // bit keeps X and moves the point off the curve, while the length and the marker byte
         // stay right.
         bytes.back() ^= 1;
         return bytes;
     },
     false},
    {"KeyBytesWithoutMarkerByte", validSignature, [](const KeyPair& key) { return key.publicKeyRaw(); }, false},
};

class VerifySha256EcdsaSignature : public ::testing::TestWithParam<RawSignatureCase> {};

TEST_P(VerifySha256EcdsaSignature, Answers)
{
    // One key for both calls below: the valid row passes only if the signature and the key bytes
    // come from the same pair.
    const KeyPair key = KeyPair::generate();
    EXPECT_EQ(CommonVerifier().verifySha256EcdsaSignature(GetParam().signature(key), MESSAGE, GetParam().keyBytes(key)),
              GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Signatures, VerifySha256EcdsaSignature, ::testing::ValuesIn(RAW_SIGNATURE_CASES),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

} // namespace
