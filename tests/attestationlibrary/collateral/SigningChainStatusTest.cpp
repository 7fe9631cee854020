// The TCB signing chain as both signed-document entry points see it: the chain text and its
// length, the roles, the signatures, the root CA CRL, revocation and the trusted root, each fault
// giving the same status through zuvAttestationVerifyTCBInfo and zuvAttestationVerifyEnclaveIdentity.
#include "attestationlibrary/collateral/SignedDocumentCase.h"

#include <openssl/obj_mac.h>

namespace {

using namespace movra::zuv::testpki;

// Takes the row by value, fills in the same status for both documents and returns the copy. It
// overwrites whatever the row set itself, so a case whose two statuses differ cannot go through
// this helper.
SignedDocumentCase both(SignedDocumentCase row, Status expected)
{
    row.tcbInfo = expected;
    row.qeIdentity = expected;
    return row;
}

// Makes a self-signed root with the key of the collateral's own root but without the key usage
// extension. Since the key is the same, the missing extension is what the row is about, and the
// expected status is the one for extensions rather than the one for an untrusted chain.
std::string trustedRootWithoutKeyUsage(const Collateral& c)
{
    // The key has to be set before selfSigned, which ends the chain of calls and yields the
    // certificate whose PEM text is returned.
    return CertificateBuilder::rootCa().key(c.pki.rootCa.keyPair).without(RequiredExtension::KeyUsage).selfSigned().pem;
}

// Rows with one fault fix the status of a check, and rows with two fix the order: a revoked
// signing certificate is reported even when everything has expired or the trusted root is
// unusable. In the two key usage rows the status follows the position of the block in the text,
// not the role of the certificate. The signing certificate, as first block, gives the root CA
// status, and the root, as second block, gives the TCB signing status.
const SignedDocumentCase SIGNING_CHAIN_CASES[] = {
    both({.name = "DefaultCollateral"}, STATUS_OK),

    // The chain text and its length.
    both({.name = "ChainTextWithoutCertificate",
          .inputs = [](SignedDocumentInputs& in, const Collateral&) { in.chain = "no certificate here"; }},
         STATUS_UNSUPPORTED_CERT_FORMAT),
    both({.name = "ChainOfOneCertificate",
          .inputs = [](SignedDocumentInputs& in, const Collateral& c) { in.chain = c.pki.tcbSigning.pem; }},
         STATUS_UNSUPPORTED_CERT_FORMAT),
    both({.name = "ChainOfThreeCertificates",
          .inputs =
              [](SignedDocumentInputs& in, const Collateral& c) {
                  // The chain holds both certificates it needs plus one more. It gets the same
                  // status as a chain of one, so the length must be exactly two.
                  in.chain = pemChain({c.pki.tcbSigning, c.pki.platformCa, c.pki.rootCa});
              }},
         STATUS_UNSUPPORTED_CERT_FORMAT),
    both({.name = "FirstBlockLacksKeyUsage",
          .collateral = [](CollateralSpec& s) { s.pki.tcbSigning.without(RequiredExtension::KeyUsage); }},
         STATUS_ROOT_CA_INVALID_EXTENSIONS),
    both({.name = "SecondOfTwoBlocksLacksKeyUsage",
          .collateral = [](CollateralSpec& s) { s.pki.rootCa.without(RequiredExtension::KeyUsage); }},
         STATUS_TCB_SIGNING_CERT_INVALID_EXTENSIONS),

    // The CRL text and the trusted root text.
    both({.name = "RootCaCrlTextWithoutCrl",
          .inputs = [](SignedDocumentInputs& in, const Collateral&) { in.rootCaCrl = "no CRL here"; }},
         STATUS_CRL_UNSUPPORTED_FORMAT),
    both({.name = "TrustedRootTextWithoutCertificate",
          .inputs = [](SignedDocumentInputs& in, const Collateral&) { in.trustedRoot = "no certificate here"; }},
         STATUS_UNSUPPORTED_CERT_FORMAT),
    both({.name = "TrustedRootLacksKeyUsage",
          .inputs = [](SignedDocumentInputs& in,
                       const Collateral& c) { in.trustedRoot = trustedRootWithoutKeyUsage(c); }},
         STATUS_ROOT_CA_INVALID_EXTENSIONS),

    // The root.
    both({.name = "NoSelfIssuedCertificate",
          .inputs =
              [](SignedDocumentInputs& in, const Collateral& c) {
                  // Two certificates, so the length check passes and the search for the root is
                  // reached. Neither of them is self-issued, which leaves no candidate for the
                  // root.
                  in.chain = pemChain({c.pki.tcbSigning, c.pki.platformCa});
              }},
         STATUS_ROOT_CA_MISSING),
    both({.name = "SelfSignedRootWithoutRootCaName",
          .collateral = [](CollateralSpec& s) { s.pki.rootCa.subjectAttribute(NID_commonName, "Movra ZUV Anchor"); }},
         STATUS_ROOT_CA_MISSING),
    both({.name = "RootSelfSignatureDoesNotVerify",
          .collateral = [](CollateralSpec& s) { s.pki.rootCa.signedWith(KeyPair::generate()); }},
         STATUS_ROOT_CA_INVALID_ISSUER),

    // The signing certificate.
    both({.name = "NoTcbSigningCertificate",
          .inputs =
              [](SignedDocumentInputs& in, const Collateral& c) {
                  // Again two certificates, to get past the length check. The root is present this
                  // time, so the check that fails is the one looking for the TCB signing
                  // certificate.
                  in.chain = pemChain({c.pki.platformCa, c.pki.rootCa});
              }},
         STATUS_TCB_SIGNING_CERT_MISSING),
    both(
        {.name = "LeafWithoutTcbSigningName",
         .collateral =
             [](CollateralSpec& s) { s.pki.tcbSigning.subjectAttribute(NID_commonName, "Movra ZUV Document Signer"); }},
        STATUS_TCB_SIGNING_CERT_MISSING),
    // Written root first: a leaf that names another issuer issues nothing, and neither does the root.
    both({.name = "SigningCertificateIssuerNameIsNotRoot",
          .collateral = [](CollateralSpec& s) { s.pki.tcbSigning.issuerName(pkiName("Movra ZUV Other Root CA")); },
          .inputs =
              [](SignedDocumentInputs& in, const Collateral& c) {
                  // Takes the certificates from the finished collateral, so the signing
                  // certificate here already carries the foreign issuer name set by the row's
                  // collateral change. The expected status shows that it is still recognised as
                  // the signing certificate and refused for its issuer.
                  in.chain = pemChain({c.pki.rootCa, c.pki.tcbSigning});
              }},
         STATUS_TCB_SIGNING_CERT_INVALID_ISSUER),
    both({.name = "SigningCertificateSignedByAnotherKey",
          .collateral = [](CollateralSpec& s) { s.pki.tcbSigning.signedWith(KeyPair::generate()); }},
         STATUS_TCB_SIGNING_CERT_INVALID_ISSUER),

    // The root CA CRL.
    both({.name = "CrlOfAnotherIssuer",
          .inputs = [](SignedDocumentInputs& in, const Collateral& c) { in.rootCaCrl = c.pckCrl; }},
         STATUS_CRL_UNKNOWN_ISSUER),
    both({.name = "CrlWithoutAuthorityKeyIdentifier",
          .collateral =
              [](CollateralSpec& s) { s.editRootCaCrl = [](CrlBuilder& crl) { crl.authorityKeyId.reset(); }; }},
         STATUS_CRL_INVALID_EXTENSIONS),
    both({.name = "CrlSignatureDoesNotVerify",
          .collateral =
              [](CollateralSpec& s) {
                  // Damages the signature alone. Issuer and extensions stay as they were, so the
                  // checks that the two rows above exercise pass and the signature check is the
                  // one to answer.
                  s.editRootCaCrl = [](CrlBuilder& crl) { crl.signatureDefect = SignatureDefect::FlippedBit; };
              }},
         STATUS_CRL_INVALID_SIGNATURE),

    // Revocation: whatever the time, and before the trusted root is looked at.
    both({.name = "SigningCertificateRevoked", .collateral = [](CollateralSpec& s) { s.revokeTcbSigning = true; }},
         STATUS_TCB_SIGNING_CERT_REVOKED),
    both({.name = "SigningCertificateRevokedAndEverythingExpired",
          .collateral = [](CollateralSpec& s) { s.revokeTcbSigning = true; },
          .checkTime = DEFAULT_NOT_AFTER + 1},
         STATUS_TCB_SIGNING_CERT_REVOKED),
    both({.name = "SigningCertificateRevokedAndTrustedRootNotSelfIssued",
          .collateral = [](CollateralSpec& s) { s.revokeTcbSigning = true; },
          .inputs = [](SignedDocumentInputs& in, const Collateral& c) { in.trustedRoot = c.pki.platformCa.pem; }},
         STATUS_TCB_SIGNING_CERT_REVOKED),
    both({.name = "IntermediateRevokedIsNoConcernOfTheSigningChain",
          .collateral = [](CollateralSpec& s) { s.revokeIntermediate = true; }},
         STATUS_OK),

    // The trusted root.
    both({.name = "TrustedRootNotSelfIssued",
          .inputs = [](SignedDocumentInputs& in, const Collateral& c) { in.trustedRoot = c.pki.platformCa.pem; }},
         STATUS_TRUSTED_ROOT_CA_INVALID),
    both({.name = "TrustedRootWithOtherSignatureBytes",
          .inputs = [](SignedDocumentInputs& in, const Collateral& c) { in.trustedRoot = reissuedRoot(c).pem; }},
         STATUS_TCB_SIGNING_CERT_CHAIN_UNTRUSTED),
    both({.name = "TrustedRootOfAnotherPki",
          .inputs = [](SignedDocumentInputs& in, const Collateral&) { in.trustedRoot = makeStandardPki().rootCa.pem; }},
         STATUS_TCB_SIGNING_CERT_CHAIN_UNTRUSTED),
};

// A fixture type of its own keeps these cases in a suite separate from the document status cases,
// although both run the same helper.
class SigningChainStatus : public testing::TestWithParam<SignedDocumentCase> {};

// The table holds one status per row, set twice by both, so a difference between the two entry
// points fails the test.
TEST_P(SigningChainStatus, IsTheSameThroughBothDocumentEntryPoints)
{
    // The helper builds the collateral once and makes fresh inputs from it for each entry point,
    // so a text replaced for one does not leak into the other.
    expectBothDocumentStatuses(GetParam());
}

// The row's name becomes part of the test name. A new row needs a name that no other row of this
// table has.
INSTANTIATE_TEST_SUITE_P(Cases, SigningChainStatus, testing::ValuesIn(SIGNING_CHAIN_CASES), caseName);

} // namespace
