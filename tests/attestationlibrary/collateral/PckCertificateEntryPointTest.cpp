// zuvAttestationVerifyPCKCertificate end to end: each case changes one thing (or two, to show
// which check wins) of a consistent collateral set and expects the status of the first failing
// check. The expiry statuses come last: 78 and 79 only when everything else verified.
#include "attestationlibrary/api/CollateralChecks.h"
#include "attestationparsers/VerifyCallCache.h"
#include "attestationparsers/x509/Certificate.h"
#include "testpki/CollateralInputs.h"

#include <gtest/gtest.h>
#include <openssl/obj_mac.h>

#include <functional>
#include <ostream>
#include <string>

namespace {

using namespace movra::zuv::testpki;

// Rows place their dates one second around this time: a notAfter or nextUpdate of CHECK_TIME - 1
// counts as expired, while one equal to CHECK_TIME is still accepted, so the last valid second is
// inclusive.
constexpr int64_t CHECK_TIME = DEFAULT_CHECK_TIME;
// Later than every certificate's notAfter and both CRLs' nextUpdate.
constexpr int64_t EVERYTHING_EXPIRED = DEFAULT_NOT_AFTER + 1;

// One row of the table. The default initialisers let a row name just what it changes, so a row
// holding nothing but a name expects the untouched collateral to verify. Designated initialisers
// must keep the declaration order, so moving a member here breaks rows that set several. An edit
// in collateral runs before the certificates and CRLs are issued, whereas an edit in inputs
// replaces finished texts.
struct PckCase {
    const char* name = "";
    // Changes to the collateral before it is built (certificates, CRLs).
    std::function<void(CollateralSpec&)> collateral = {};
    // Changes to the texts handed to the entry point.
    std::function<void(PckChainInputs&, const Collateral&)> inputs = {};
    // Seconds on the same scale as the builders' validity dates, handed unchanged to the entry
    // point and to the check behind it.
    int64_t checkTime = CHECK_TIME;
    Status expected = STATUS_OK;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the row's name in a
// failure, instead of the raw bytes of the struct. It must stay in the namespace of PckCase.
void PrintTo(const PckCase& row, std::ostream* out)
{
    *out << row.name;
}

// Moves the end of the validity period and leaves its start at the default. notAfter is the last
// second at which the certificate is accepted, so passing CHECK_TIME - 1 makes it expired at
// CHECK_TIME and passing CHECK_TIME does not.
void expireAt(CertificateBuilder& builder, int64_t notAfter)
{
    builder.validity(DEFAULT_NOT_BEFORE, notAfter);
}

// The groups go from decoding through roles, signatures, trust and CRLs to expiry, and rows with
// two faults fix which status wins. Each name becomes part of a GoogleTest test name, so it must
// be unique and made of letters, digits and underscores. A check time of 1 lies before every
// notBefore and thisUpdate and still gives STATUS_OK: the start of a validity period is not
// enforced.
const PckCase PCK_CASES[] = {
    {.name = "DefaultCollateral"},
    {.name = "ProcessorCaChain", .collateral = [](CollateralSpec& s) { s.pki.pckIssuer = PckIssuer::ProcessorCa; }},
    {.name = "CheckTimeBeforeEveryNotBeforeAndThisUpdate", .checkTime = 1},

    // The chain text and its length.
    {.name = "ChainTextWithoutCertificate",
     .inputs = [](PckChainInputs& in, const Collateral&) { in.chain = "no certificate here"; },
     .expected = STATUS_UNSUPPORTED_CERT_FORMAT},
    {.name = "ChainOfFourCertificatesHoldingAllRoles",
     .inputs =
         [](PckChainInputs& in, const Collateral& c) {
             // Every role is present among the four certificates, so the refusal comes from the
             // count and not from a missing role.
             in.chain = pemChain({c.pki.pck, c.pki.platformCa, c.pki.processorCa, c.pki.rootCa});
         },
     .expected = STATUS_UNSUPPORTED_CERT_FORMAT},
    {.name = "ChainOfTwoCertificates",
     .inputs =
         [](PckChainInputs& in, const Collateral& c) {
             // The root is absent, yet the expected status is not STATUS_ROOT_CA_MISSING: the
             // count is judged before the roles are looked for.
             in.chain = pemChain({c.pki.pck, c.pki.platformCa});
         },
     .expected = STATUS_UNSUPPORTED_CERT_FORMAT},
    {.name = "FirstBlockLacksKeyUsage",
     .collateral = [](CollateralSpec& s) { s.pki.pck.without(RequiredExtension::KeyUsage); },
     .expected = STATUS_ROOT_CA_INVALID_EXTENSIONS},
    {.name = "SecondBlockLacksKeyUsage",
     .collateral = [](CollateralSpec& s) { s.pki.platformCa.without(RequiredExtension::KeyUsage); },
     .expected = STATUS_INTERMEDIATE_CA_INVALID_EXTENSIONS},
    {.name = "ThirdBlockLacksKeyUsage",
     .collateral = [](CollateralSpec& s) { s.pki.rootCa.without(RequiredExtension::KeyUsage); },
     .expected = STATUS_PCK_CERT_INVALID_EXTENSIONS},
    {.name = "PckWithoutPlatformExtension",
     .inputs =
         [](PckChainInputs& in, const Collateral& c) {
             // Issued by the collateral's own platform CA, so that its issuer name and signature
             // still fit and the absent platform extension is the fault left to find.
             const IssuedCertificate pck =
                 CertificateBuilder::pckCertificate().withoutPlatformExtension().issuedBy(c.pki.platformCa);
             // The PCK certificate is the first block, where a missing key usage gives the root CA
             // status. The PCK status expected here shows that the platform extension is judged by
             // the certificate's role and not by its position.
             in.chain = pemChain({pck, c.pki.platformCa, c.pki.rootCa});
         },
     .expected = STATUS_PCK_CERT_INVALID_EXTENSIONS},

    // CRL texts and the trusted root text.
    {.name = "RootCaCrlTextWithoutCrl",
     .inputs = [](PckChainInputs& in, const Collateral&) { in.rootCaCrl = "no CRL here"; },
     .expected = STATUS_CRL_UNSUPPORTED_FORMAT},
    {.name = "PckCrlTextWithoutCrl",
     .inputs = [](PckChainInputs& in, const Collateral&) { in.pckCrl = "no CRL here"; },
     .expected = STATUS_CRL_UNSUPPORTED_FORMAT},
    {.name = "TrustedRootTextWithoutCertificate",
     .inputs = [](PckChainInputs& in, const Collateral&) { in.trustedRoot = "no certificate here"; },
     .expected = STATUS_TRUSTED_ROOT_CA_UNSUPPORTED_FORMAT},
    {.name = "TrustedRootLacksKeyUsage",
     .inputs =
         [](PckChainInputs& in, const Collateral& c) {
             // Uses the key pair of the real root, so the certificate differs in its missing
             // extension and not in its key. Failing to decode is reported as an unsupported
             // format, before the question of trust comes up.
             in.trustedRoot = CertificateBuilder::rootCa()
                                  .key(c.pki.rootCa.keyPair)
                                  .without(RequiredExtension::KeyUsage)
                                  .selfSigned()
                                  .pem;
         },
     .expected = STATUS_TRUSTED_ROOT_CA_UNSUPPORTED_FORMAT},

    // Roles.
    {.name = "NoSelfIssuedCertificate",
     .inputs =
         [](PckChainInputs& in, const Collateral& c) {
             // The TCB signing certificate stands in for the root to keep the count at three. With
             // two blocks the chain would be refused for its length and the role check would not
             // be reached.
             in.chain = pemChain({c.pki.pck, c.pki.platformCa, c.pki.tcbSigning});
         },
     .expected = STATUS_ROOT_CA_MISSING},
    {.name = "RootWithoutRootCaName",
     .collateral = [](CollateralSpec& s) { s.pki.rootCa.subjectAttribute(NID_commonName, "Movra ZUV Anchor"); },
     .expected = STATUS_ROOT_CA_MISSING},
    {.name = "NoIntermediateCa",
     .inputs =
         [](PckChainInputs& in, const Collateral& c) {
             // Again three certificates, with the intermediate replaced by one that decodes but
             // does not fill that role.
             in.chain = pemChain({c.pki.pck, c.pki.tcbSigning, c.pki.rootCa});
         },
     .expected = STATUS_INTERMEDIATE_CA_MISSING},
    {.name = "NoPckCertificate",
     .inputs =
         [](PckChainInputs& in, const Collateral& c) {
             // The signing certificate is well formed and comes from the same PKI, but it is not
             // taken for a PCK certificate, so that role stays empty.
             in.chain = pemChain({c.pki.tcbSigning, c.pki.platformCa, c.pki.rootCa});
         },
     .expected = STATUS_PCK_CERT_MISSING},

    // Signatures and names along the chain.
    {.name = "RootSelfSignatureDoesNotVerify",
     .collateral = [](CollateralSpec& s) { s.pki.rootCa.signedWith(KeyPair::generate()); },
     .expected = STATUS_ROOT_CA_INVALID_ISSUER},
    {.name = "IntermediateSignedByAnotherKey",
     .collateral = [](CollateralSpec& s) { s.pki.platformCa.signedWith(KeyPair::generate()); },
     .expected = STATUS_INTERMEDIATE_CA_INVALID_ISSUER},
    {.name = "IntermediateIssuerNameIsNotRoot",
     .collateral = [](CollateralSpec& s) { s.pki.platformCa.issuerName(pkiName("Movra ZUV Other Root CA")); },
     .expected = STATUS_INTERMEDIATE_CA_INVALID_ISSUER},
    {.name = "PckSignedByAnotherKey",
     .collateral = [](CollateralSpec& s) { s.pki.pck.signedWith(KeyPair::generate()); },
     .expected = STATUS_PCK_CERT_INVALID_ISSUER},
    {.name = "PckIssuerNameIsNotIntermediate",
     .collateral = [](CollateralSpec& s) { s.pki.pck.issuerName(pkiName("Movra ZUV PCK Processor CA")); },
     .expected = STATUS_PCK_CERT_INVALID_ISSUER},

    // The trusted root.
    {.name = "TrustedRootNotSelfIssued",
     .inputs = [](PckChainInputs& in, const Collateral& c) { in.trustedRoot = c.pki.platformCa.pem; },
     .expected = STATUS_TRUSTED_ROOT_CA_INVALID},
    {.name = "TrustedRootWithOtherSignatureBytes",
     .inputs = [](PckChainInputs& in, const Collateral& c) { in.trustedRoot = reissuedRoot(c).pem; },
     .expected = STATUS_PCK_CERT_CHAIN_UNTRUSTED},
    {.name = "TrustedRootOfAnotherPki",
     .inputs = [](PckChainInputs& in, const Collateral&) { in.trustedRoot = makeStandardPki().rootCa.pem; },
     .expected = STATUS_PCK_CERT_CHAIN_UNTRUSTED},

    // The CRLs.
    {.name = "CrlsSwapped",
     .inputs = [](PckChainInputs& in, const Collateral&) { std::swap(in.rootCaCrl, in.pckCrl); },
     .expected = STATUS_CRL_UNKNOWN_ISSUER},
    {.name = "RootCaCrlWithoutAuthorityKeyIdentifier",
     .collateral = [](CollateralSpec& s) { s.editRootCaCrl = [](CrlBuilder& crl) { crl.authorityKeyId.reset(); }; },
     .expected = STATUS_CRL_INVALID_EXTENSIONS},
    {.name = "PckCrlWithoutAuthorityKeyIdentifier",
     .collateral = [](CollateralSpec& s) { s.editPckCrl = [](CrlBuilder& crl) { crl.authorityKeyId.reset(); }; },
     .expected = STATUS_CRL_INVALID_EXTENSIONS},
    {.name = "RootCaCrlSignatureDoesNotVerify",
     .collateral =
         [](CollateralSpec& s) {
             // Damages the signature alone. The CRL still decodes and still names its issuer, so
             // the signature check is the one to answer.
             s.editRootCaCrl = [](CrlBuilder& crl) { crl.signatureDefect = SignatureDefect::FlippedBit; };
         },
     .expected = STATUS_CRL_INVALID_SIGNATURE},
    {.name = "PckCrlSignatureDoesNotVerify",
     .collateral =
         [](CollateralSpec& s) {
             // The same defect in the other CRL gives the same status, so the result does not tell
             // which of the two failed.
             s.editPckCrl = [](CrlBuilder& crl) { crl.signatureDefect = SignatureDefect::FlippedBit; };
         },
     .expected = STATUS_CRL_INVALID_SIGNATURE},

    // Revocation, whatever the time.
    {.name = "IntermediateRevoked",
     .collateral = [](CollateralSpec& s) { s.revokeIntermediate = true; },
     .expected = STATUS_INTERMEDIATE_CA_REVOKED},
    {.name = "IntermediateRevokedAndEverythingExpired",
     .collateral = [](CollateralSpec& s) { s.revokeIntermediate = true; },
     .checkTime = EVERYTHING_EXPIRED,
     .expected = STATUS_INTERMEDIATE_CA_REVOKED},
    {.name = "PckRevoked",
     .collateral = [](CollateralSpec& s) { s.revokePck = true; },
     .expected = STATUS_PCK_CERT_REVOKED},
    {.name = "PckRevokedAndEverythingExpired",
     .collateral = [](CollateralSpec& s) { s.revokePck = true; },
     .checkTime = EVERYTHING_EXPIRED,
     .expected = STATUS_PCK_CERT_REVOKED},
    {.name = "PckRevokedAndItsCrlExpired",
     .collateral =
         [](CollateralSpec& s) {
             // Two faults at once: the PCK certificate is revoked and the CRL that says so ran out
             // one second before the check. Revocation wins, so an expired CRL still revokes.
             s.revokePck = true;
             s.editPckCrl = [](CrlBuilder& crl) { crl.nextUpdate = CrlTime{CHECK_TIME - 1}; };
         },
     .expected = STATUS_PCK_CERT_REVOKED},

    // Certificate expiry: after every other check.
    {.name = "RootExpired",
     .collateral = [](CollateralSpec& s) { expireAt(s.pki.rootCa, CHECK_TIME - 1); },
     .expected = STATUS_PCK_CERT_CHAIN_EXPIRED},
    {.name = "IntermediateExpired",
     .collateral = [](CollateralSpec& s) { expireAt(s.pki.platformCa, CHECK_TIME - 1); },
     .expected = STATUS_PCK_CERT_CHAIN_EXPIRED},
    {.name = "PckExpired",
     .collateral = [](CollateralSpec& s) { expireAt(s.pki.pck, CHECK_TIME - 1); },
     .expected = STATUS_PCK_CERT_CHAIN_EXPIRED},
    {.name = "PckNotAfterEqualsCheckTime", .collateral = [](CollateralSpec& s) { expireAt(s.pki.pck, CHECK_TIME); }},
    {.name = "EverythingExpired", .checkTime = EVERYTHING_EXPIRED, .expected = STATUS_PCK_CERT_CHAIN_EXPIRED},
    {.name = "PckAndRootCaCrlExpired",
     .collateral =
         [](CollateralSpec& s) {
             // The certificate and a CRL both ended one second before the check, and the
             // certificate's expiry is reported ahead of the CRL's.
             expireAt(s.pki.pck, CHECK_TIME - 1);
             s.editRootCaCrl = [](CrlBuilder& crl) { crl.nextUpdate = CrlTime{CHECK_TIME - 1}; };
         },
     .expected = STATUS_PCK_CERT_CHAIN_EXPIRED},

    // CRL expiry: only when everything else verified.
    {.name = "RootCaCrlExpired",
     .collateral =
         [](CollateralSpec& s) { s.editRootCaCrl = [](CrlBuilder& crl) { crl.nextUpdate = CrlTime{CHECK_TIME - 1}; }; },
     .expected = STATUS_CRL_EXPIRED},
    {.name = "PckCrlExpired",
     .collateral =
         [](CollateralSpec& s) { s.editPckCrl = [](CrlBuilder& crl) { crl.nextUpdate = CrlTime{CHECK_TIME - 1}; }; },
     .expected = STATUS_CRL_EXPIRED},
    {.name = "BothCrlsExpiredCertificatesValid",
     .checkTime = DEFAULT_CRL_NEXT_UPDATE + 1,
     .expected = STATUS_CRL_EXPIRED},
    {.name = "CrlNextUpdateEqualsCheckTime", .checkTime = DEFAULT_CRL_NEXT_UPDATE},
};

// Both parameterised tests below share this suite, so each row of the table runs through the
// exported function and through the check behind it.
class PckCertificateEntryPoint : public testing::TestWithParam<PckCase> {};

TEST_P(PckCertificateEntryPoint, GivesTheStatusOfTheFirstFailingCheck)
{
    const PckCase& row = GetParam();
    CollateralSpec spec;
    // A row without this edit leaves the function empty, and calling an empty std::function throws
    // std::bad_function_call.
    if (row.collateral) {
        row.collateral(spec);
    }
    // Building comes after the edit of the spec and before the edit of the texts: the first
    // changes what gets issued, the second needs the issued certificates and keys to assemble its
    // replacements.
    const Collateral collateral = makeCollateral(spec);
    PckChainInputs inputs(collateral);
    if (row.inputs) {
        row.inputs(inputs, collateral);
    }
    EXPECT_EQ(inputs.verifyAt(row.checkTime), row.expected);
}

// The check behind the entry point, on the decoded texts, with a call cache that has just checked
// the case's collateral as it was issued (so it holds the decoded certificates, keys and passed
// checks of the same PKI before the case swapped or replaced a text): the cache answers only for
// exactly the same inputs and keeps no failure, so each case still gives its status, twice.
TEST_P(PckCertificateEntryPoint, GivesTheSameStatusWithACallCacheThatCheckedTheIssuedTexts)
{
    const PckCase& row = GetParam();
    CollateralSpec spec;
    if (row.collateral) {
        row.collateral(spec);
    }
    const Collateral collateral = makeCollateral(spec);
    PckChainInputs inputs(collateral);
    if (row.inputs) {
        row.inputs(inputs, collateral);
    }
    namespace kivo = movra::zuv::kivo;
    namespace parser = movra::zuv::tolm::parser;
    // Declared outside the lambda so that it outlives each call and carries its contents from the
    // issued texts to the edited ones.
    parser::VerifyCallCache cache;
    // Repeats the steps of the entry point in an order that matters for the status: chain, count,
    // CRLs, then the checks across them. The result is widened to uint32_t, so one lambda can
    // return both the early statuses and the final one.
    const auto check = [&](const PckChainInputs& texts) -> uint32_t {
        // The chain and both CRL stores are new on every call, which leaves the cache as the sole
        // state shared between calls.
        kivo::CertificateChain chain(kivo::PCK_CHAIN_MAX_CERTIFICATES);
        kivo::pckparser::CrlStore rootCaCrl;
        kivo::pckparser::CrlStore pckCrl;
        if (const Status status = chain.parse(texts.chain, &cache); status != STATUS_OK) {
            return status;
        }
        // Catches a chain that decodes but is too short, such as the row with two certificates.
        if (chain.size() != kivo::PCK_CHAIN_MAX_CERTIFICATES) {
            return STATUS_UNSUPPORTED_CERT_FORMAT;
        }
        // The second CRL is not parsed when the first fails, which does not show in the result
        // because both give the same status.
        if (!rootCaCrl.parse(texts.rootCaCrl, &cache) || !pckCrl.parse(texts.pckCrl, &cache)) {
            return STATUS_CRL_UNSUPPORTED_FORMAT;
        }
        // The trusted root goes in as text and is decoded inside this call, so a bad one is
        // reported after faults in the chain text and the CRL texts.
        return kivo::checkPckCertificateChain(chain, rootCaCrl, pckCrl, texts.trustedRoot, row.checkTime, &cache);
    };
    // Fills the cache from the collateral as issued, before the edited texts are tried.
    const uint32_t issued = check(PckChainInputs(collateral));
    // Without a text edit the issued texts are already the row's case and must give its status.
    // With one they are not: for CrlsSwapped the expected status belongs to the swapped CRLs, so
    // nothing is asserted about the first call.
    if (!row.inputs) {
        EXPECT_EQ(issued, row.expected);
    }
    // The first call meets a cache filled from the issued texts, the second one that has also seen
    // the edited texts. A pass remembered for the wrong input would show as a changed status in
    // either.
    EXPECT_EQ(check(inputs), row.expected);
    EXPECT_EQ(check(inputs), row.expected) << "asked again with the same cache";
}

INSTANTIATE_TEST_SUITE_P(Cases, PckCertificateEntryPoint, testing::ValuesIn(PCK_CASES),
                         [](const testing::TestParamInfo<PckCase>& row) { return std::string(row.param.name); });

// A missing argument is reported before any text is read: here the CRLs do not decode, which
// would give 28 once the arguments were accepted.
TEST(PckCertificateEntryPointArguments, AnyMissingTextGivesUnsupportedCertFormat)
{
    const Collateral c = makeCollateral();
    const int64_t checkTime = CHECK_TIME;
    // The array holds the root CA CRL first and the PCK CRL second.
    const char* const badCrls[2] = {"no CRL", "no CRL"};
    const char* const missingFirst[2] = {nullptr, "no CRL"};
    const char* const missingSecond[2] = {"no CRL", nullptr};
    const char* chain = c.pckChain.c_str();
    const char* root = c.trustedRoot.c_str();
    // The CRLs are held as a pointer to an array, so a row can leave out the whole array or just
    // one element of it. The chain and root pointers refer to strings inside c, which must outlive
    // the loop.
    struct {
        const char* name;
        const char* chain;
        const char* const* crls;
        const char* root;
    } const cases[] = {
        {"chain", nullptr, badCrls, root},          {"CRL array", chain, nullptr, root},
        {"root CA CRL", chain, missingFirst, root}, {"PCK CRL", chain, missingSecond, root},
        {"trusted root", chain, badCrls, nullptr},
    };
    for (const auto& row : cases) {
        // The rows without a trusted root or without one CRL still carry undecodable CRL text, so
        // reading the texts before testing the pointers would change the status.
        EXPECT_EQ(zuvAttestationVerifyPCKCertificate(row.chain, row.crls, row.root, &checkTime),
                  STATUS_UNSUPPORTED_CERT_FORMAT)
            << "missing " << row.name;
    }
}

// The 18 and 26 cases rest on this: the re-issued root has the root's signed part, byte for byte,
// and other signature bytes.
TEST(ReissuedRoot, DiffersFromTheRootOnlyInItsSignature)
{
    using movra::zuv::tolm::parser::x509::Certificate;
    const Collateral c = makeCollateral();
    const Certificate root = Certificate::parse(c.pki.rootCa.pem);
    const Certificate again = Certificate::parse(reissuedRoot(c).pem);
    // Compares the signed part. If this failed, the row TrustedRootWithOtherSignatureBytes could
    // be refused for different contents instead of a different signature.
    EXPECT_EQ(again.getInfo(), root.getInfo());
    // If the signature bytes were equal, the re-issued root would be the chain's own root again
    // and that row could not expect an untrusted chain.
    EXPECT_NE(again.getSignature().getRawDer(), root.getSignature().getRawDer());
}

} // namespace
