// The signed documents themselves through their entry points: the parser's statuses (reported
// before the chain is looked at), the document's signature, and the expiry checks, which come
// last and in the order signing chain (80), CRL (79), document (75 or 81).
#include "attestationlibrary/collateral/SignedDocumentCase.h"

namespace {

using namespace movra::zuv::testpki;

// Rows that set no checkTime run at DEFAULT_CHECK_TIME, so this must stay the same value. The
// boundary rows subtract one second from it or use it exactly, and would lose their meaning if the
// two drifted apart.
constexpr int64_t CHECK_TIME = DEFAULT_CHECK_TIME;

// Moves only the end of the validity period. The last second still counts as valid: with notAfter
// equal to CHECK_TIME the row expects STATUS_OK, with CHECK_TIME - 1 it expects the chain to be
// expired.
void expireAt(CertificateBuilder& builder, int64_t notAfter)
{
    builder.validity(DEFAULT_NOT_BEFORE, notAfter);
}

// Puts the given text in the document's signature member, which sits at the root beside the signed
// body and not inside it. The length decides which check refuses it: 126 characters fail while the
// document is parsed (the "invalid" statuses), whereas 127 times 'a' plus "g" has the full 128
// characters and fails only at the signature check.
void replaceSignature(SignedDocumentOptions& options, const std::string& text)
{
    options.rootEdits.set("signature", JsonValue::string(text));
}

// A row that names no status expects STATUS_OK from both entry points, and one without checkTime
// runs at the default time. Designated initializers must follow the member order of
// SignedDocumentCase. Rows that break two things at once pin the order of the checks: with the
// signing certificate ending at nextUpdate + 100 and a check at nextUpdate + 101, the certificate
// is one second over and the document 101 seconds over, yet the chain's status is expected.
const SignedDocumentCase DOCUMENT_CASES[] = {
    // Parsing, before the chain, the CRL and the trusted root.
    {.name = "DocumentTextNotJson",
     .inputs = [](SignedDocumentInputs& in, const Collateral&) { in.document = "{\"tcbInfo\":"; },
     .tcbInfo = STATUS_TCB_INFO_UNSUPPORTED_FORMAT,
     .qeIdentity = STATUS_ENCLAVE_IDENTITY_UNSUPPORTED_FORMAT},
    {.name = "DocumentTextNotJsonAndNothingElseUsable",
     .inputs =
         [](SignedDocumentInputs& in, const Collateral&) {
             // All four texts are unusable, so the expected document status shows that none of the
             // other three is judged first.
             in.document = "not JSON";
             in.chain = "no certificate";
             in.rootCaCrl = "no CRL";
             in.trustedRoot = "no certificate";
         },
     .tcbInfo = STATUS_TCB_INFO_UNSUPPORTED_FORMAT,
     .qeIdentity = STATUS_ENCLAVE_IDENTITY_UNSUPPORTED_FORMAT},
    // Nesting far beyond any real document stops the parser at its depth limit, not the stack.
    {.name = "DocumentNestedTwoHundredThousandDeep",
     .inputs =
         [](SignedDocumentInputs& in, const Collateral&) {
             // The brackets and braces balance, so the text is well-formed JSON and the refusal
             // can't be put down to a syntax error. The same text goes to both entry points.
             in.document =
                 R"({"tcbInfo":{"enclaveIdentity":)" + std::string(200'000, '[') + std::string(200'000, ']') + "}}";
         },
     .tcbInfo = STATUS_TCB_INFO_UNSUPPORTED_FORMAT,
     .qeIdentity = STATUS_ENCLAVE_IDENTITY_UNSUPPORTED_FORMAT},
    {.name = "DocumentOfTwoHundredThousandUnclosedObjects",
     .inputs =
         [](SignedDocumentInputs& in, const Collateral&) {
             // The inputs arrive holding the valid document that was built, so it has to be
             // emptied before text is appended.
             in.document.clear();
             for (int i = 0; i < 200'000; ++i) {
                 // Each pass opens one more object and closes none, giving 2.2 million characters.
                 // The missing end shows only after 200,000 levels, so a parser that recursed
                 // without a limit would go that deep before it noticed.
                 in.document += R"({"tcbInfo":)";
             }
         },
     .tcbInfo = STATUS_TCB_INFO_UNSUPPORTED_FORMAT,
     .qeIdentity = STATUS_ENCLAVE_IDENTITY_UNSUPPORTED_FORMAT},
    {.name = "WithoutSignatureMember",
     .documents = [](SignedDocumentOptions& o) { o.rootEdits.remove("signature"); },
     .tcbInfo = STATUS_TCB_INFO_INVALID,
     .qeIdentity = STATUS_ENCLAVE_IDENTITY_UNSUPPORTED_FORMAT},
    {.name = "WithoutIssueDate",
     .documents = [](SignedDocumentOptions& o) { o.bodyEdits.remove("issueDate"); },
     .tcbInfo = STATUS_TCB_INFO_INVALID,
     .qeIdentity = STATUS_ENCLAVE_IDENTITY_INVALID},
    {.name = "WithoutIssueDateAndChainInvalid",
     .documents = [](SignedDocumentOptions& o) { o.bodyEdits.remove("issueDate"); },
     .inputs = [](SignedDocumentInputs& in, const Collateral&) { in.chain = "no certificate"; },
     .tcbInfo = STATUS_TCB_INFO_INVALID,
     .qeIdentity = STATUS_ENCLAVE_IDENTITY_INVALID},
    {.name = "SignatureOfWrongLength",
     .documents = [](SignedDocumentOptions& o) { replaceSignature(o, std::string(126, 'a')); },
     .tcbInfo = STATUS_TCB_INFO_INVALID,
     .qeIdentity = STATUS_ENCLAVE_IDENTITY_INVALID},
    {.name = "Version3AndChainInvalid",
     .documents = [](SignedDocumentOptions& o) { o.bodyEdits.set("version", JsonValue::number(3)); },
     .inputs = [](SignedDocumentInputs& in, const Collateral& c) { in.chain = c.pki.platformCa.pem; },
     .tcbInfo = STATUS_TCB_INFO_INVALID,
     .qeIdentity = STATUS_ENCLAVE_IDENTITY_UNSUPPORTED_VERSION},

    // The document's signature, checked before any expiry.
    {.name = "SignatureOverOtherBytes",
     .documents = [](SignedDocumentOptions& o) { o.signatureMode = SignatureMode::Wrong; },
     .tcbInfo = STATUS_TCB_INFO_INVALID_SIGNATURE,
     .qeIdentity = STATUS_ENCLAVE_IDENTITY_INVALID_SIGNATURE},
    {.name = "SignedByAnotherKey",
     .documents = [](SignedDocumentOptions& o) { o.signingKey = KeyPair::generate(); },
     .tcbInfo = STATUS_TCB_INFO_INVALID_SIGNATURE,
     .qeIdentity = STATUS_ENCLAVE_IDENTITY_INVALID_SIGNATURE},
    {.name = "SignatureWithNonHexDigit",
     .documents = [](SignedDocumentOptions& o) { replaceSignature(o, std::string(127, 'a') + "g"); },
     .tcbInfo = STATUS_TCB_INFO_INVALID_SIGNATURE,
     .qeIdentity = STATUS_ENCLAVE_IDENTITY_INVALID_SIGNATURE},
    {.name = "SignatureOverOtherBytesAndEverythingExpired",
     .documents = [](SignedDocumentOptions& o) { o.signatureMode = SignatureMode::Wrong; },
     .checkTime = DEFAULT_NOT_AFTER + 1,
     .tcbInfo = STATUS_TCB_INFO_INVALID_SIGNATURE,
     .qeIdentity = STATUS_ENCLAVE_IDENTITY_INVALID_SIGNATURE},

    // Expiry of the signing chain: before the CRL and the document.
    {.name = "RootExpired",
     .collateral = [](CollateralSpec& s) { expireAt(s.pki.rootCa, CHECK_TIME - 1); },
     .tcbInfo = STATUS_SIGNING_CERT_CHAIN_EXPIRED,
     .qeIdentity = STATUS_SIGNING_CERT_CHAIN_EXPIRED},
    {.name = "SigningCertificateExpired",
     .collateral = [](CollateralSpec& s) { expireAt(s.pki.tcbSigning, CHECK_TIME - 1); },
     .tcbInfo = STATUS_SIGNING_CERT_CHAIN_EXPIRED,
     .qeIdentity = STATUS_SIGNING_CERT_CHAIN_EXPIRED},
    {.name = "SigningCertificateNotAfterEqualsCheckTime",
     .collateral = [](CollateralSpec& s) { expireAt(s.pki.tcbSigning, CHECK_TIME); }},
    {.name = "SigningCertificateOneSecondExpiredAndDocumentToo",
     .collateral = [](CollateralSpec& s) { expireAt(s.pki.tcbSigning, DEFAULT_DOCUMENT_NEXT_UPDATE + 100); },
     .checkTime = DEFAULT_DOCUMENT_NEXT_UPDATE + 101,
     .tcbInfo = STATUS_SIGNING_CERT_CHAIN_EXPIRED,
     .qeIdentity = STATUS_SIGNING_CERT_CHAIN_EXPIRED},
    {.name = "EverythingExpired",
     .checkTime = DEFAULT_NOT_AFTER + 1,
     .tcbInfo = STATUS_SIGNING_CERT_CHAIN_EXPIRED,
     .qeIdentity = STATUS_SIGNING_CERT_CHAIN_EXPIRED},

    // Expiry of the CRL: before the document.
    {.name = "CrlExpired",
     .collateral =
         [](CollateralSpec& s) { s.editRootCaCrl = [](CrlBuilder& crl) { crl.nextUpdate = CrlTime{CHECK_TIME - 1}; }; },
     .tcbInfo = STATUS_CRL_EXPIRED,
     .qeIdentity = STATUS_CRL_EXPIRED},
    {.name = "CrlAndDocumentExpired",
     .checkTime = DEFAULT_CRL_NEXT_UPDATE + 1,
     .tcbInfo = STATUS_CRL_EXPIRED,
     .qeIdentity = STATUS_CRL_EXPIRED},
    {.name = "CrlNextUpdateEqualsCheckTime",
     .collateral =
         [](CollateralSpec& s) { s.editRootCaCrl = [](CrlBuilder& crl) { crl.nextUpdate = CrlTime{CHECK_TIME}; }; }},

    // Expiry of the document alone.
    {.name = "DocumentExpired",
     .checkTime = DEFAULT_DOCUMENT_NEXT_UPDATE + 1,
     .tcbInfo = STATUS_TCB_INFO_EXPIRED,
     .qeIdentity = STATUS_ENCLAVE_IDENTITY_EXPIRED},
    {.name = "DocumentNextUpdateEqualsCheckTime", .checkTime = DEFAULT_DOCUMENT_NEXT_UPDATE},
    // No start date is compared: notBefore, thisUpdate and issueDate all lie after the check time.
    {.name = "CheckTimeBeforeEveryStartDate", .checkTime = 1},
};

class SignedDocumentStatus : public testing::TestWithParam<SignedDocumentCase> {};

// The collateral is built anew for each row, so no row's edits reach another.
TEST_P(SignedDocumentStatus, GivesTheStatusOfTheFirstFailingCheck)
{
    // Checks both entry points with non-fatal expectations, so a wrong TCB information status
    // doesn't hide the QE identity result. Each gets its own fresh copy of the inputs before the
    // row's edit is applied.
    expectBothDocumentStatuses(GetParam());
}

// caseName makes the row's name part of the test name, so names must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, SignedDocumentStatus, testing::ValuesIn(DOCUMENT_CASES), caseName);

// A missing argument is reported before the document is parsed.
TEST(SignedDocumentArguments, AnyMissingTextGivesUnsupportedCertFormat)
{
    // Owns the strings that the pointers below refer to, so it must outlive both calls in the
    // loop.
    const Collateral c = makeCollateral();
    const int64_t checkTime = CHECK_TIME;
    // Unparsable on purpose: if parsing came before the argument check, these rows would get the
    // document's unsupported-format status instead.
    const char* const malformed = "not JSON";
    // The TCB information's chain serves the QE identity calls too, because the missing argument
    // ends the call before its content matters.
    const char* chain = c.tcbInfoIssuerChain.c_str();
    const char* crl = c.rootCaCrl.c_str();
    const char* root = c.trustedRoot.c_str();
    // Each row has exactly one null text, and name labels it in the failure message.
    struct {
        const char* name;
        const char* document;
        const char* chain;
        const char* crl;
        const char* root;
    } const cases[] = {
        {"document", nullptr, chain, crl, root},
        {"chain", malformed, nullptr, crl, root},
        {"CRL", malformed, chain, nullptr, root},
        {"trusted root", malformed, chain, crl, nullptr},
    };
    for (const auto& row : cases) {
        // The date is given, so the result doesn't depend on a time remembered from an earlier
        // test.
        EXPECT_EQ(zuvAttestationVerifyTCBInfo(row.document, row.chain, row.crl, row.root, &checkTime),
                  STATUS_UNSUPPORTED_CERT_FORMAT)
            << "TCB information, missing " << row.name;
        // Takes its texts in the same order as the TCB information call, so one row serves both.
        EXPECT_EQ(zuvAttestationVerifyEnclaveIdentity(row.document, row.chain, row.crl, row.root, &checkTime),
                  STATUS_UNSUPPORTED_CERT_FORMAT)
            << "QE identity, missing " << row.name;
    }
}

} // namespace
