// zuvAttestationVerifyQuote: every status it returns, each case made from the default collateral
// with one thing changed, and inputs faulty in several ways reporting the earliest check.
#include "testpki/Collateral.h"
#include "zuv/QuoteVerification.h"

#include <openssl/obj_mac.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

namespace {

using namespace movra::zuv::testpki;

// The six arguments of one call; an absent text is passed as a null pointer.
struct Inputs {
    std::optional<Bytes> quote;
    std::optional<uint32_t> quoteSizeOverride;
    std::optional<std::string> pckCertificate;
    std::optional<std::string> pckCrl;
    std::optional<std::string> tcbInfo;
    std::optional<std::string> qeIdentity;
};

const char* textOrNull(const std::optional<std::string>& text)
{
    return text ? text->c_str() : nullptr;
}

uint32_t verifyQuote(const Inputs& in)
{
    const uint8_t* quote = in.quote ? in.quote->data() : nullptr;
    const auto quoteSize = in.quoteSizeOverride.value_or(in.quote ? static_cast<uint32_t>(in.quote->size()) : 0u);
    return zuvAttestationVerifyQuote(quote, quoteSize, textOrNull(in.pckCertificate), textOrNull(in.pckCrl),
                                     textOrNull(in.tcbInfo), textOrNull(in.qeIdentity));
}

Inputs inputsOf(const Collateral& c)
{
    return {c.quote, std::nullopt, c.pki.pck.pem, c.pckCrl, c.tcbInfo, c.qeIdentity};
}

// Quote offsets of the signature data's parts.
constexpr size_t QE_AUTH_DATA_OFFSET = 1014;
constexpr size_t BODY_MR_ENCLAVE_OFFSET = 48 + 64;

constexpr const char* MALFORMED = "malformed";

using CollateralEdit = std::function<void(CollateralSpec&)>;
using InputsEdit = std::function<void(const Collateral&, Inputs&)>;

struct QuoteCase {
    const char* name;
    CollateralEdit setup;
    InputsEdit inputs;
    Status expected;
};

void PrintTo(const QuoteCase& c, std::ostream* out)
{
    *out << c.name;
}

void defaultCollateral(CollateralSpec&) {}
void defaultInputs(const Collateral&, Inputs&) {}

CollateralEdit editQuote(std::function<void(QuoteBuilder&)> edit)
{
    return [edit](CollateralSpec& setup) { setup.editQuote = edit; };
}
CollateralEdit editTcbInfo(std::function<void(TcbInfoBuilder&)> edit)
{
    return [edit](CollateralSpec& setup) { setup.editTcbInfo = edit; };
}
CollateralEdit editQeIdentity(std::function<void(EnclaveIdentityBuilder&)> edit)
{
    return [edit](CollateralSpec& setup) { setup.editQeIdentity = edit; };
}
// Both edits in order; they must set different hooks (a second edit of one hook replaces the first).
CollateralEdit both(CollateralEdit first, CollateralEdit second)
{
    return [first, second](CollateralSpec& setup) {
        first(setup);
        second(setup);
    };
}
InputsEdit bothInputs(InputsEdit first, InputsEdit second)
{
    return [first, second](const Collateral& c, Inputs& in) {
        first(c, in);
        second(c, in);
    };
}

// Single faults, each reused in the cases that combine two of them.
void quoteAbsent(const Collateral&, Inputs& in)
{
    in.quote.reset();
}
void everyTextMalformed(const Collateral&, Inputs& in)
{
    in.pckCertificate = in.pckCrl = in.tcbInfo = in.qeIdentity = MALFORMED;
}
void quoteMalformed(const Collateral&, Inputs& in)
{
    in.quote = Bytes(16, 0x03);
}
void pckCrlMalformed(const Collateral&, Inputs& in)
{
    in.pckCrl = MALFORMED;
}
void tcbInfoMalformed(const Collateral&, Inputs& in)
{
    in.tcbInfo = "{}";
}
void qeIdentityMalformed(const Collateral&, Inputs& in)
{
    in.qeIdentity = MALFORMED;
}
void pckCertificateMalformed(const Collateral&, Inputs& in)
{
    in.pckCertificate = MALFORMED;
}
void qeIdentityAbsent(const Collateral&, Inputs& in)
{
    in.qeIdentity.reset();
}
// A PCK CRL issued by the intermediate CA that did not issue the PCK certificate.
void pckCrlFromOtherCa(const Collateral& c, Inputs& in)
{
    const IssuedCertificate& other = c.pki.pckIssuer == PckIssuer::PlatformCa ? c.pki.processorCa : c.pki.platformCa;
    CrlBuilder crl(other.keyPair);
    crl.issuedBy(other.x509.get());
    in.pckCrl = crl.pem();
}
// A PCK certificate from the collateral's CA with this platform extension.
std::function<void(const Collateral&, Inputs&)> pckCertificateWith(std::optional<PlatformExtensionBuilder> extension)
{
    return [extension](const Collateral& c, Inputs& in) {
        CertificateBuilder builder = CertificateBuilder::pckCertificate();
        if (extension) {
            builder.platformExtension(*extension);
        } else {
            builder.withoutPlatformExtension();
        }
        in.pckCertificate = builder.issuedBy(c.pki.pckIssuerCa()).pem;
    };
}

void otherFmspc(TcbInfoBuilder& tcbInfo)
{
    tcbInfo.fmspc = "00906EA10001";
}
void wrongQeReportSignature(QuoteBuilder& quote)
{
    quote.qeReportSignatureOverride = KeyPair::generate().signRaw(quote.qeReport.toBytes());
}
void unboundQeReportData(QuoteBuilder& quote)
{
    quote.bindQeReportData = false;
}
void zeroAttestationKey(QuoteBuilder& quote)
{
    quote.attestationKeyOverride = Bytes(64, 0x00);
}
void wrongQuoteSignature(QuoteBuilder& quote)
{
    quote.quoteSignatureOverride = KeyPair::generate().signRaw(Bytes{0x01});
}
// The QE report's MRSIGNER no longer the one of the QE identity (the collateral copies the
// identity's MRSIGNER and product ID into the QE report, so the report is what a case changes).
void otherQeMrsigner(QuoteBuilder& quote)
{
    quote.qeReport.mrSigner[0] ^= 0x01;
}
// The QE's ISV SVN (6) below every level of the identity: rated revoked.
void qeIsvSvnRevoked(EnclaveIdentityBuilder& identity)
{
    identity.levels = {IdentityLevelSpec::of(7, "UpToDate")};
}
// An identity document of a quote verification enclave in place of the QE's.
void identityOfAnotherEnclaveKind(EnclaveIdentityBuilder& identity)
{
    identity.id = "JARN";
}
// A platform below every TCB level.
void noMatchingTcbLevel(TcbInfoBuilder& tcbInfo)
{
    tcbInfo.levels = {TcbLevelSpec::uniform(99, 99, "UpToDate")};
}
void tcbOutOfDate(TcbInfoBuilder& tcbInfo)
{
    tcbInfo.levels[0].status = "OutOfDate";
}

const QuoteCase QUOTE_CASES[] = {
    {"DefaultCollateral", defaultCollateral, defaultInputs, STATUS_OK},

    // 36: a required argument absent; the QE identity may be absent.
    {"QuoteAbsent", defaultCollateral, quoteAbsent, STATUS_MISSING_PARAMETERS},
    {"PckCertificateAbsent", defaultCollateral, [](auto&, Inputs& in) { in.pckCertificate.reset(); },
     STATUS_MISSING_PARAMETERS},
    {"PckCrlAbsent", defaultCollateral, [](auto&, Inputs& in) { in.pckCrl.reset(); }, STATUS_MISSING_PARAMETERS},
    {"TcbInfoAbsent", defaultCollateral, [](auto&, Inputs& in) { in.tcbInfo.reset(); }, STATUS_MISSING_PARAMETERS},
    {"QuoteAbsentWithEveryTextMalformed", defaultCollateral, bothInputs(quoteAbsent, everyTextMalformed),
     STATUS_MISSING_PARAMETERS},

    // 37: the quote does not parse or is not version 3.
    {"QuoteMalformed", defaultCollateral, quoteMalformed, STATUS_UNSUPPORTED_QUOTE_FORMAT},
    {"QuoteTruncatedByOneByte", defaultCollateral, [](auto&, Inputs& in) { in.quote->pop_back(); },
     STATUS_UNSUPPORTED_QUOTE_FORMAT},
    {"QuoteLengthZero", defaultCollateral, [](auto&, Inputs& in) { in.quoteSizeOverride = 0; },
     STATUS_UNSUPPORTED_QUOTE_FORMAT},
    {"QuoteVersion2", editQuote([](QuoteBuilder& q) { q.header.version = 2; }), defaultInputs,
     STATUS_UNSUPPORTED_QUOTE_FORMAT},
    {"QuoteMalformedWithPckCrlMalformed", defaultCollateral, bothInputs(quoteMalformed, pckCrlMalformed),
     STATUS_UNSUPPORTED_QUOTE_FORMAT},

    // 40: the PCK CRL does not decode.
    {"PckCrlMalformed", defaultCollateral, pckCrlMalformed, STATUS_UNSUPPORTED_PCK_CRL_FORMAT},
    {"PckCrlMalformedWithTcbInfoMalformed", defaultCollateral, bothInputs(pckCrlMalformed, tcbInfoMalformed),
     STATUS_UNSUPPORTED_PCK_CRL_FORMAT},

    // 42: the TCB information does not parse; a version 1 document cannot carry the status that
    // only version 2 knows.
    {"TcbInfoMalformed", defaultCollateral, tcbInfoMalformed, STATUS_UNSUPPORTED_TCB_INFO_FORMAT},
    {"TcbInfoVersion1WithOutOfDateConfigurationNeeded", editTcbInfo([](TcbInfoBuilder& t) {
         t.version = 1;
         t.levels[0].status = "OutOfDateConfigurationNeeded";
     }),
     defaultInputs, STATUS_UNSUPPORTED_TCB_INFO_FORMAT},
    {"TcbInfoMalformedWithQeIdentityMalformed", defaultCollateral, bothInputs(tcbInfoMalformed, qeIdentityMalformed),
     STATUS_UNSUPPORTED_TCB_INFO_FORMAT},

    // 72: the QE identity does not parse, whatever the parser's own status.
    {"QeIdentityMalformed", defaultCollateral, qeIdentityMalformed, STATUS_UNSUPPORTED_QE_IDENTITY_FORMAT},
    {"QeIdentityVersion3",
     editQeIdentity([](EnclaveIdentityBuilder& i) { i.options.bodyEdits.set("version", JsonValue::number(3)); }),
     defaultInputs, STATUS_UNSUPPORTED_QE_IDENTITY_FORMAT},
    {"QeIdentityMrsignerTooShort", editQeIdentity([](EnclaveIdentityBuilder& i) { i.mrsigner.resize(62); }),
     defaultInputs, STATUS_UNSUPPORTED_QE_IDENTITY_FORMAT},
    {"QeIdentityMalformedWithPckCertificateMalformed", defaultCollateral,
     bothInputs(qeIdentityMalformed, pckCertificateMalformed), STATUS_UNSUPPORTED_QE_IDENTITY_FORMAT},
    // A signed, well-formed identity of the verification enclave's kind is no QE identity; it is
    // refused with the format status before the PCK certificate is looked at.
    {"IdentityOfAnotherEnclaveKind", editQeIdentity(identityOfAnotherEnclaveKind), defaultInputs,
     STATUS_UNSUPPORTED_QE_IDENTITY_FORMAT},
    {"IdentityOfAnotherEnclaveKindWithPckCertificateMalformed", editQeIdentity(identityOfAnotherEnclaveKind),
     pckCertificateMalformed, STATUS_UNSUPPORTED_QE_IDENTITY_FORMAT},

    // 38: the PCK certificate does not parse or lacks a valid platform extension.
    {"PckCertificateMalformed", defaultCollateral, pckCertificateMalformed, STATUS_UNSUPPORTED_PCK_CERT_FORMAT},
    {"PckCertificateWithoutPlatformExtension", defaultCollateral, pckCertificateWith(std::nullopt),
     STATUS_UNSUPPORTED_PCK_CERT_FORMAT},
    {"PckCertificateWithoutFmspc", defaultCollateral,
     pckCertificateWith(PlatformExtensionBuilder().removePair(platform_oid::FMSPC)),
     STATUS_UNSUPPORTED_PCK_CERT_FORMAT},
    {"PckCertificateMalformedWithBadQuoteSignature", editQuote(wrongQuoteSignature), pckCertificateMalformed,
     STATUS_UNSUPPORTED_PCK_CERT_FORMAT},

    // 39: the certificate is not a PCK certificate by its common name.
    {"CertificateNotNamedPck",
     [](CollateralSpec& c) { c.pki.pck.subjectAttribute(NID_commonName, "Movra ZUV Platform Key"); }, defaultInputs,
     STATUS_INVALID_PCK_CERT},
    {"CertificateNotNamedPckWithCrlFromOtherCa",
     [](CollateralSpec& c) { c.pki.pck.subjectAttribute(NID_commonName, "Movra ZUV Platform Key"); }, pckCrlFromOtherCa,
     STATUS_INVALID_PCK_CERT},

    // 41: the PCK CRL is not the one of the PCK certificate's issuer, or not issued by a CA.
    {"PckCrlFromProcessorCaForPlatformPck", defaultCollateral, pckCrlFromOtherCa, STATUS_INVALID_PCK_CRL},
    {"PckCrlFromPlatformCaForProcessorPck", [](CollateralSpec& c) { c.pki.pckIssuer = PckIssuer::ProcessorCa; },
     pckCrlFromOtherCa, STATUS_INVALID_PCK_CRL},
    {"PckCrlIssuerNameWithoutCa",
     [](CollateralSpec& c) { c.pki.platformCa.subjectAttribute(NID_commonName, "Movra ZUV PCK Platform Issuer"); },
     defaultInputs, STATUS_INVALID_PCK_CRL},

    // 43: the PCK certificate is revoked; only its exact serial counts.
    {"PckRevoked", [](CollateralSpec& c) { c.revokePck = true; }, defaultInputs, STATUS_PCK_REVOKED},
    {"PckWithSignBitSerialRevoked",
     [](CollateralSpec& c) {
         c.pki.pck.serial({0x80, 0x01});
         c.revokePck = true;
     },
     defaultInputs, STATUS_PCK_REVOKED},
    {"PckRevokedWithTcbInfoForOtherFmspc", both([](CollateralSpec& c) { c.revokePck = true; }, editTcbInfo(otherFmspc)),
     defaultInputs, STATUS_PCK_REVOKED},
    {"SerialPrefixOfPckRevoked",
     [](CollateralSpec& c) { c.editPckCrl = [](CrlBuilder& crl) {
                                 crl.revoke({0x40, 0x41});
                             }; }, defaultInputs,
     STATUS_OK},

    // 44: the TCB information belongs to another platform.
    {"TcbInfoForOtherFmspc", editTcbInfo(otherFmspc), defaultInputs, STATUS_TCB_INFO_MISMATCH},
    {"TcbInfoForOtherPceId", editTcbInfo([](TcbInfoBuilder& t) { t.pceId = "0100"; }), defaultInputs,
     STATUS_TCB_INFO_MISMATCH},
    {"TcbInfoForOtherFmspcWithBadQeReportSignature", both(editTcbInfo(otherFmspc), editQuote(wrongQeReportSignature)),
     defaultInputs, STATUS_TCB_INFO_MISMATCH},

    // 55: the QE report is not signed by the PCK key.
    {"QeReportSignedByOtherKey", editQuote(wrongQeReportSignature), defaultInputs, STATUS_INVALID_QE_REPORT_SIGNATURE},
    {"QeReportSignatureAllZero", editQuote([](QuoteBuilder& q) { q.qeReportSignatureOverride = Bytes(64, 0); }),
     defaultInputs, STATUS_INVALID_QE_REPORT_SIGNATURE},
    {"QeReportSignatureWrongWithUnboundReportData", editQuote([](QuoteBuilder& q) {
         wrongQeReportSignature(q);
         unboundQeReportData(q);
     }),
     defaultInputs, STATUS_INVALID_QE_REPORT_SIGNATURE},

    // 56: the QE report data does not bind the attestation key and the QE authentication data; its
    // second half is not looked at.
    {"QeReportDataUnbound", editQuote(unboundQeReportData), defaultInputs, STATUS_INVALID_QE_REPORT_DATA},
    {"QeReportDataSecondHalfArbitrary", editQuote([](QuoteBuilder& q) {
         std::fill(q.qeReport.reportData.begin() + 32, q.qeReport.reportData.end(), 0xA5);
     }),
     defaultInputs, STATUS_OK},
    {"QeAuthenticationDataBound", editQuote([](QuoteBuilder& q) { q.qeAuthData = Bytes(32, 0x5A); }), defaultInputs,
     STATUS_OK},
    {"QeAuthenticationDataChangedAfterBinding", editQuote([](QuoteBuilder& q) { q.qeAuthData = Bytes(32, 0x5A); }),
     [](auto&, Inputs& in) { (*in.quote)[QE_AUTH_DATA_OFFSET] ^= 0x01; }, STATUS_INVALID_QE_REPORT_DATA},
    {"ZeroAttestationKeyWithUnboundReportData", editQuote([](QuoteBuilder& q) {
         zeroAttestationKey(q);
         unboundQeReportData(q);
     }),
     defaultInputs, STATUS_INVALID_QE_REPORT_DATA},

    // 37 again: an attestation key that is no point of the curve, found after the QE report checks.
    {"ZeroAttestationKey", editQuote(zeroAttestationKey), defaultInputs, STATUS_UNSUPPORTED_QUOTE_FORMAT},
    {"ZeroAttestationKeyWithBadQeReportSignature", editQuote([](QuoteBuilder& q) {
         zeroAttestationKey(q);
         wrongQeReportSignature(q);
     }),
     defaultInputs, STATUS_INVALID_QE_REPORT_SIGNATURE},

    // 57: the quote is not signed by the attestation key.
    {"QuoteSignatureWrong", editQuote(wrongQuoteSignature), defaultInputs, STATUS_INVALID_QUOTE_SIGNATURE},
    {"QuoteBodyChangedAfterSigning", defaultCollateral,
     [](auto&, Inputs& in) { (*in.quote)[BODY_MR_ENCLAVE_OFFSET] ^= 0x01; }, STATUS_INVALID_QUOTE_SIGNATURE},
    {"QuoteSignatureWrongWithQeIdentityMismatch", editQuote([](QuoteBuilder& q) {
         wrongQuoteSignature(q);
         otherQeMrsigner(q);
     }),
     defaultInputs, STATUS_INVALID_QUOTE_SIGNATURE},

    // 74: the QE report does not match its identity, before any TCB status.
    {"QeMrsignerMismatch", editQuote(otherQeMrsigner), defaultInputs, STATUS_QE_IDENTITY_MISMATCH},
    {"QeIsvProdIdMismatch", editQuote([](QuoteBuilder& q) { q.qeReport.isvProdId = 2; }), defaultInputs,
     STATUS_QE_IDENTITY_MISMATCH},
    {"QeMiscselectMismatch", editQuote([](QuoteBuilder& q) { q.qeReport.miscSelect = 1; }), defaultInputs,
     STATUS_QE_IDENTITY_MISMATCH},
    {"QeMismatchWithNoMatchingTcbLevel", both(editQuote(otherQeMrsigner), editTcbInfo(noMatchingTcbLevel)),
     defaultInputs, STATUS_QE_IDENTITY_MISMATCH},

    // 46 from the QE identity: the QE's ISV SVN is revoked, before any TCB level is looked at.
    {"QeIsvSvnRevoked", editQeIdentity(qeIsvSvnRevoked), defaultInputs, STATUS_TCB_REVOKED},
    {"QeIsvSvnRevokedWithNoMatchingTcbLevel", both(editQeIdentity(qeIsvSvnRevoked), editTcbInfo(noMatchingTcbLevel)),
     defaultInputs, STATUS_TCB_REVOKED},

    // A version 1 QE identity: one minimum ISV SVN.
    {"QeIdentityVersion1Accepted", editQeIdentity([](EnclaveIdentityBuilder& i) {
         i.version = 1;
         i.isvsvn = 6;
     }),
     defaultInputs, STATUS_OK},
    {"QeIdentityVersion1OutOfDate", editQeIdentity([](EnclaveIdentityBuilder& i) {
         i.version = 1;
         i.isvsvn = 7;
     }),
     defaultInputs, STATUS_TCB_OUT_OF_DATE},

    // 77: no QE identity, whatever the TCB level.
    {"NoQeIdentity", defaultCollateral, qeIdentityAbsent, STATUS_QE_IDENTITY_MISSING},
    {"NoQeIdentityWithTcbOutOfDate", editTcbInfo(tcbOutOfDate), qeIdentityAbsent, STATUS_QE_IDENTITY_MISSING},
    {"NoQeIdentityWithNoMatchingTcbLevel", editTcbInfo(noMatchingTcbLevel), qeIdentityAbsent,
     STATUS_QE_IDENTITY_MISSING},
};

class VerifyQuote : public ::testing::TestWithParam<QuoteCase> {};

TEST_P(VerifyQuote, ReturnsStatusOfEarliestFailingCheck)
{
    CollateralSpec setup;
    GetParam().setup(setup);
    const Collateral collateral = makeCollateral(setup);
    Inputs inputs = inputsOf(collateral);
    GetParam().inputs(collateral, inputs);
    EXPECT_EQ(verifyQuote(inputs), static_cast<uint32_t>(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(VerifyQuoteEntryPoint, VerifyQuote, ::testing::ValuesIn(QUOTE_CASES),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// The TCB level of the platform combined with the QE identity's rating of the QE's ISV SVN.
struct TcbCombinationCase {
    const char* name;
    uint32_t tcbInfoVersion;
    // The status of the level the platform meets; empty for a platform below every level.
    const char* platformLevelStatus;
    bool qeIsvSvnOutOfDate;
    Status expected;
};

void PrintTo(const TcbCombinationCase& c, std::ostream* out)
{
    *out << c.name;
}

const TcbCombinationCase TCB_COMBINATION_CASES[] = {
    {"UpToDate", 2, "UpToDate", false, STATUS_OK},
    {"OutOfDate", 2, "OutOfDate", false, STATUS_TCB_OUT_OF_DATE},
    {"ConfigurationNeeded", 2, "ConfigurationNeeded", false, STATUS_TCB_CONFIGURATION_NEEDED},
    {"OutOfDateConfigurationNeeded", 2, "OutOfDateConfigurationNeeded", false,
     STATUS_TCB_OUT_OF_DATE_CONFIGURATION_NEEDED},
    {"Revoked", 2, "Revoked", false, STATUS_TCB_REVOKED},
    {"NoMatchingLevel", 2, "", false, STATUS_TCB_NOT_SUPPORTED},
    {"QeOutOfDateUpToDate", 2, "UpToDate", true, STATUS_TCB_OUT_OF_DATE},
    {"QeOutOfDateOutOfDate", 2, "OutOfDate", true, STATUS_TCB_OUT_OF_DATE},
    {"QeOutOfDateConfigurationNeeded", 2, "ConfigurationNeeded", true, STATUS_TCB_OUT_OF_DATE_CONFIGURATION_NEEDED},
    {"QeOutOfDateOutOfDateConfigurationNeeded", 2, "OutOfDateConfigurationNeeded", true,
     STATUS_TCB_OUT_OF_DATE_CONFIGURATION_NEEDED},
    {"QeOutOfDateRevoked", 2, "Revoked", true, STATUS_TCB_REVOKED},
    {"QeOutOfDateNoMatchingLevel", 2, "", true, STATUS_TCB_NOT_SUPPORTED},
    {"Version1ConfigurationNeeded", 1, "ConfigurationNeeded", false, STATUS_TCB_CONFIGURATION_NEEDED},
    {"Version1QeOutOfDateUpToDate", 1, "UpToDate", true, STATUS_TCB_OUT_OF_DATE},
    {"Version1QeOutOfDateConfigurationNeeded", 1, "ConfigurationNeeded", true,
     STATUS_TCB_OUT_OF_DATE_CONFIGURATION_NEEDED},
};

class VerifyQuoteTcbCombination : public ::testing::TestWithParam<TcbCombinationCase> {};

TEST_P(VerifyQuoteTcbCombination, CombinesTcbLevelWithQeOutcome)
{
    const TcbCombinationCase& c = GetParam();
    CollateralSpec setup;
    setup.editTcbInfo = [&c](TcbInfoBuilder& tcbInfo) {
        tcbInfo.version = c.tcbInfoVersion;
        if (std::string(c.platformLevelStatus).empty()) {
            noMatchingTcbLevel(tcbInfo);
        } else {
            tcbInfo.levels[0].status = c.platformLevelStatus;
        }
    };
    if (c.qeIsvSvnOutOfDate) {
        // The QE's ISV SVN 6 falls between the levels 7 "UpToDate" and 4 "OutOfDate".
        setup.editQeIdentity = [](EnclaveIdentityBuilder& identity) {
            identity.levels = {IdentityLevelSpec::of(7, "UpToDate"), IdentityLevelSpec::of(4, "OutOfDate")};
        };
    }
    EXPECT_EQ(verifyQuote(inputsOf(makeCollateral(setup))), static_cast<uint32_t>(c.expected));
}

INSTANTIATE_TEST_SUITE_P(VerifyQuoteEntryPoint, VerifyQuoteTcbCombination, ::testing::ValuesIn(TCB_COMBINATION_CASES),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
