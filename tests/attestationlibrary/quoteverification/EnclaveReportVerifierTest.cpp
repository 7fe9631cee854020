// EnclaveReportVerifier and zuvAttestationVerifyEnclaveReport: a report body against the values an
// enclave identity accepts, field by field in a fixed order.
#include "attestationlibrary/verifiers/EnclaveReportVerifier.h"
#include "attestationlibrary/quoteverification/FixedEnclaveIdentity.h"
#include "attestationparsers/json/EnclaveIdentityParser.h"
#include "testpki/EnclaveIdentityBuilder.h"
#include "zuv/QuoteVerification.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

namespace {

using movra::zuv::kivo::Bytes;
using movra::zuv::kivo::EnclaveIdentityParser;
using movra::zuv::kivo::EnclaveReportBody;
using movra::zuv::kivo::EnclaveReportVerifier;
using movra::zuv::kivo::testing::FixedEnclaveIdentity;
using movra::zuv::kivo::testing::reportMatchingFixedIdentity;
using movra::zuv::testpki::EnclaveIdentityBuilder;
using movra::zuv::testpki::IdentityLevelSpec;
using movra::zuv::testpki::JsonValue;

// The identity document of every case before its edit: the builder's defaults (MISCSELECT 0 under
// mask FFFFFFFF, attributes 11.. under mask FBFF..FF00..00, ISV product ID 1, version 2 with levels
// ISV SVN 6 "UpToDate" and 4 "OutOfDate") with a MRSIGNER of 32 bytes 0x8C.
EnclaveIdentityBuilder defaultIdentity()
{
    // The argument selects document version 2, whose ISV SVN is rated by levels;
    // version1WithIsvSvn5 switches a case to the single minimum.
    EnclaveIdentityBuilder builder(2);
    // The loop appends, so the builder's own value has to go first. 32 times two digits gives the
    // 64 hex digits of a 32-byte MRSIGNER.
    builder.mrsigner.clear();
    for (int i = 0; i < 32; ++i) {
        builder.mrsigner += "8C";
    }
    return builder;
}

// A report body that defaultIdentity() accepts as up to date.
EnclaveReportBody matchingReport()
{
    // MISCSELECT and the other attribute bytes keep their defaults, which satisfy the identity.
    // ISV SVN 6 sits exactly on the "UpToDate" level, so one less already leaves it.
    EnclaveReportBody report;
    report.attributes[0] = 0x11;
    report.mrSigner.fill(0x8C);
    report.isvProdId = 1;
    report.isvSvn = 6;
    return report;
}

// One row starts from the matching pair of identity and report and changes either side or both, so
// the expected status follows from the row's edits alone.
struct ReportCase {
    const char* name;
    std::function<void(EnclaveIdentityBuilder&)> editIdentity;
    std::function<void(EnclaveReportBody&)> editReport;
    Status expected;
};

// GoogleTest finds this overload through the argument's namespace and prints the row's name in
// messages, not a dump of the object's bytes.
void PrintTo(const ReportCase& c, std::ostream* out)
{
    *out << c.name;
}

// Rows without an edit still need something callable, because the test calls both edits
// unconditionally and an empty std::function throws when called.
void noIdentityEdit(EnclaveIdentityBuilder&) {}
void noReportEdit(EnclaveReportBody&) {}

// The number is captured by value, since the returned function runs long after this call has
// ended.
std::function<void(EnclaveReportBody&)> withIsvSvn(uint16_t isvSvn)
{
    return [isvSvn](EnclaveReportBody& report) { report.isvSvn = isvSvn; };
}

void version1WithIsvSvn5(EnclaveIdentityBuilder& identity)
{
    // Version 1 rates the ISV SVN against this one minimum: 5 and above pass, 4 is out of date.
    identity.version = 1;
    identity.isvsvn = 5;
}

// Most rows break one field only. The rows at the end break two at once to pin the order of the
// checks, because that order decides which status a caller sees.
const ReportCase REPORT_CASES[] = {
    {"MatchingReport", noIdentityEdit, noReportEdit, STATUS_OK},

    // MISCSELECT: value and mask are little-endian numbers of their four bytes.
    {"MiscselectBitInsideMaskDiffers", noIdentityEdit, [](auto& r) { r.miscSelect = 1; },
     STATUS_ENCLAVE_REPORT_MISCSELECT_MISMATCH},
    {"MiscselectValueReadLittleEndian", [](auto& i) { i.miscselect = "01000000"; }, [](auto& r) { r.miscSelect = 1; },
     STATUS_OK},
    {"MiscselectBitOutsideMaskIgnored", [](auto& i) { i.miscselectMask = "FEFFFFFF"; },
     [](auto& r) { r.miscSelect = 1; }, STATUS_OK},
    {"ZeroMiscselectMaskAcceptsAnyReportForValueZero", [](auto& i) { i.miscselectMask = "00000000"; },
     [](auto& r) { r.miscSelect = 0xFFFFFFFF; }, STATUS_OK},
    {"ZeroMiscselectMaskWithNonZeroValueNeverMatches",
     [](auto& i) {
         // The report is masked but the expected value is not: any report under mask 0 gives 0,
         // which never equals the expected 1, not even for a report whose MISCSELECT is 1.
         i.miscselectMask = "00000000";
         i.miscselect = "01000000";
     },
     [](auto& r) { r.miscSelect = 1; }, STATUS_ENCLAVE_REPORT_MISCSELECT_MISMATCH},

    // Attributes under their mask.
    {"AttributeBitInsideMaskDiffers", noIdentityEdit, [](auto& r) { r.attributes[0] = 0x10; },
     STATUS_ENCLAVE_REPORT_ATTRIBUTES_MISMATCH},
    {"AttributeBitsOutsideMaskIgnored", noIdentityEdit,
     [](auto& r) {
         // 0x15 and the mask byte 0xFB give 0x11, the expected value, so the extra bit 0x04 does
         // not count. Byte 15 has mask 00 and may hold anything.
         r.attributes[0] = 0x15;
         r.attributes[15] = 0xFF;
     },
     STATUS_OK},

    // MRSIGNER and ISV product ID.
    {"MrsignerDiffersInLastBit", noIdentityEdit, [](auto& r) { r.mrSigner[31] ^= 0x01; },
     STATUS_ENCLAVE_REPORT_MRSIGNER_MISMATCH},
    {"IsvProdIdDiffers", noIdentityEdit, [](auto& r) { r.isvProdId = 2; }, STATUS_ENCLAVE_REPORT_ISVPRODID_MISMATCH},
    {"IsvProdIdNotTruncatedTo16Bits", [](auto& i) { i.isvprodid = 0x10001; }, noReportEdit,
     STATUS_ENCLAVE_REPORT_ISVPRODID_MISMATCH},

    // ISV SVN, version 1: one minimum.
    {"Version1IsvSvnEqual", version1WithIsvSvn5, withIsvSvn(5), STATUS_OK},
    {"Version1IsvSvnAbove", version1WithIsvSvn5, withIsvSvn(6), STATUS_OK},
    {"Version1IsvSvnBelow", version1WithIsvSvn5, withIsvSvn(4), STATUS_ENCLAVE_REPORT_ISVSVN_OUT_OF_DATE},

    // ISV SVN, version 2: the default levels 6 "UpToDate", 4 "OutOfDate".
    {"Version2AboveUpToDateLevel", noIdentityEdit, withIsvSvn(7), STATUS_OK},
    {"Version2BetweenLevelsIsOutOfDate", noIdentityEdit, withIsvSvn(5), STATUS_ENCLAVE_REPORT_ISVSVN_OUT_OF_DATE},
    {"Version2BelowEveryLevelIsRevoked", noIdentityEdit, withIsvSvn(3), STATUS_TCB_REVOKED},
    {"Version2ConfigurationNeededIsOutOfDate",
     [](auto& i) { i.levels = {IdentityLevelSpec::of(6, "ConfigurationNeeded")}; }, noReportEdit,
     STATUS_ENCLAVE_REPORT_ISVSVN_OUT_OF_DATE},
    {"Version2RevokedLevel", [](auto& i) { i.levels = {IdentityLevelSpec::of(6, "Revoked")}; }, noReportEdit,
     STATUS_TCB_REVOKED},

    // The first mismatch in the order MISCSELECT, attributes, MRSIGNER, product ID, ISV SVN decides.
    {"MiscselectBeforeAttributes", noIdentityEdit,
     [](auto& r) {
         r.miscSelect = 1;
         r.attributes[0] = 0;
     },
     STATUS_ENCLAVE_REPORT_MISCSELECT_MISMATCH},
    {"AttributesBeforeMrsigner", noIdentityEdit,
     [](auto& r) {
         // With the first attribute byte 0 the masked value is 0 where 0x11 is expected, and the
         // MRSIGNER is wrong as well; the attributes are reported because they are checked first.
         r.attributes[0] = 0;
         r.mrSigner.fill(0);
     },
     STATUS_ENCLAVE_REPORT_ATTRIBUTES_MISMATCH},
    {"MrsignerBeforeIsvProdId", noIdentityEdit,
     [](auto& r) {
         r.mrSigner.fill(0);
         r.isvProdId = 2;
     },
     STATUS_ENCLAVE_REPORT_MRSIGNER_MISMATCH},
    {"IsvProdIdBeforeIsvSvn", noIdentityEdit,
     [](auto& r) {
         r.isvProdId = 2;
         // ISV SVN 3 on its own would give STATUS_TCB_REVOKED, as it is below both levels. The
         // product ID is checked earlier and hides that.
         r.isvSvn = 3;
     },
     STATUS_ENCLAVE_REPORT_ISVPRODID_MISMATCH},
};

class ReportAgainstIdentity : public ::testing::TestWithParam<ReportCase> {};

// Every case runs through the verifier and through the entry point, which must agree.
TEST_P(ReportAgainstIdentity, GivesStatusOfFirstMismatch)
{
    const ReportCase& c = GetParam();
    EnclaveIdentityBuilder identityBuilder = defaultIdentity();
    // The edit has to come before build(), as the text is made from the builder's values at that
    // moment.
    c.editIdentity(identityBuilder);
    EnclaveReportBody report = matchingReport();
    c.editReport(report);
    const std::string identityJson = identityBuilder.build();

    const auto identity = EnclaveIdentityParser().parse(identityJson);
    EXPECT_EQ(EnclaveReportVerifier().verify(*identity, report), c.expected);
    // The array returned by toBytes() is a temporary that lives until the call is over, so the
    // pointer into it stays valid for as long as it is needed.
    EXPECT_EQ(zuvAttestationVerifyEnclaveReport(report.toBytes().data(), identityJson.c_str()),
              static_cast<uint32_t>(c.expected));
}

INSTANTIATE_TEST_SUITE_P(EnclaveReportVerifier, ReportAgainstIdentity, ::testing::ValuesIn(REPORT_CASES),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// Lengths that no identity document can carry: the verifier compares lengths as well as bytes.
struct FixedIdentityCase {
    const char* name;
    // The edit works on the identity object itself and not on a builder, because these values
    // never pass through JSON.
    std::function<void(FixedEnclaveIdentity&)> editIdentity;
    std::function<void(EnclaveReportBody&)> editReport;
    Status expected;
};

void PrintTo(const FixedIdentityCase& c, std::ostream* out)
{
    *out << c.name;
}

// The bytes present agree with the report in the 15-byte mask and 31-byte MRSIGNER rows, so only
// the length can cause the mismatch. An empty value means different things: an empty MRSIGNER puts
// no condition on the report, while an empty attributes mask never matches.
const FixedIdentityCase FIXED_IDENTITY_CASES[] = {
    {"SixteenByteMask", [](FixedEnclaveIdentity&) {}, noReportEdit, STATUS_OK},
    {"FifteenByteAttributesMask", [](auto& i) { i.withAttributesMask(Bytes(15, 0xFF)); }, noReportEdit,
     STATUS_ENCLAVE_REPORT_ATTRIBUTES_MISMATCH},
    {"EmptyAttributesMask", [](auto& i) { i.withAttributesMask({}); }, noReportEdit,
     STATUS_ENCLAVE_REPORT_ATTRIBUTES_MISMATCH},
    {"EmptyMrsignerAcceptsAnyMrsigner", [](auto& i) { i.withMrsigner({}); }, [](auto& r) { r.mrSigner.fill(0x33); },
     STATUS_OK},
    {"MrsignerPrefixOfReportMrsigner", [](auto& i) { i.withMrsigner(Bytes(31, 0x8C)); }, noReportEdit,
     STATUS_ENCLAVE_REPORT_MRSIGNER_MISMATCH},
};

class ReportAgainstFixedIdentity : public ::testing::TestWithParam<FixedIdentityCase> {};

TEST_P(ReportAgainstFixedIdentity, ComparesLengths)
{
    FixedEnclaveIdentity identity;
    GetParam().editIdentity(identity);
    // The ISV SVN is left at its default here, since the fixed identity rates every SVN as
    // UpToDate.
    EnclaveReportBody report = reportMatchingFixedIdentity();
    GetParam().editReport(report);
    // Only the verifier is called. The entry point takes the identity as JSON text and could not
    // be given these lengths.
    EXPECT_EQ(EnclaveReportVerifier().verify(identity, report), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(EnclaveReportVerifier, ReportAgainstFixedIdentity, ::testing::ValuesIn(FIXED_IDENTITY_CASES),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(VerifyEnclaveReportEntryPoint, NullArgumentsGiveUnsupportedReportFormatNotMissingParameters)
{
    // Both arguments are valid at first, so the first two calls each show the effect of a single
    // null pointer.
    const std::string identity = defaultIdentity().build();
    const auto report = matchingReport().toBytes();
    EXPECT_EQ(zuvAttestationVerifyEnclaveReport(nullptr, identity.c_str()), STATUS_UNSUPPORTED_ENCLAVE_REPORT_FORMAT);
    EXPECT_EQ(zuvAttestationVerifyEnclaveReport(report.data(), nullptr), STATUS_UNSUPPORTED_ENCLAVE_REPORT_FORMAT);
    EXPECT_EQ(zuvAttestationVerifyEnclaveReport(nullptr, nullptr), STATUS_UNSUPPORTED_ENCLAVE_REPORT_FORMAT);
}

struct IdentityFaultCase {
    const char* name;
    // A function and not a finished string, so the document is built when the test runs and not
    // while the table is initialised at program start.
    std::function<std::string()> identityText;
    Status expected;
};

void PrintTo(const IdentityFaultCase& c, std::ostream* out)
{
    *out << c.name;
}

// The status depends on what is wrong: text that is not JSON or has no signature is an unsupported
// format, while a missing identity object or a malformed field makes the identity invalid.
const IdentityFaultCase IDENTITY_FAULT_CASES[] = {
    {"NotJson", [] { return std::string("not json"); }, STATUS_ENCLAVE_IDENTITY_UNSUPPORTED_FORMAT},
    {"NoSignature",
     [] {
         EnclaveIdentityBuilder identity = defaultIdentity();
         identity.options.rootEdits.remove("signature");
         return identity.build();
     },
     STATUS_ENCLAVE_IDENTITY_UNSUPPORTED_FORMAT},
    {"MrsignerOf63Digits",
     [] {
         EnclaveIdentityBuilder identity = defaultIdentity();
         // 63 hex digits do not form whole bytes, so no 32-byte MRSIGNER can be read from them.
         identity.mrsigner.pop_back();
         return identity.build();
     },
     STATUS_ENCLAVE_IDENTITY_INVALID},
    {"NoIdentityObject",
     [] {
         EnclaveIdentityBuilder identity = defaultIdentity();
         identity.options.rootEdits.remove("qeIdentity");
         return identity.build();
     },
     STATUS_ENCLAVE_IDENTITY_INVALID},
    {"Version3",
     [] {
         EnclaveIdentityBuilder identity = defaultIdentity();
         // The number is replaced in the document body, while the builder's own version setting
         // stays 2.
         identity.options.bodyEdits.set("version", JsonValue::number(3));
         return identity.build();
     },
     STATUS_ENCLAVE_IDENTITY_UNSUPPORTED_VERSION},
};

class VerifyEnclaveReportIdentityFault : public ::testing::TestWithParam<IdentityFaultCase> {};

TEST_P(VerifyEnclaveReportIdentityFault, ReturnsParserStatus)
{
    const std::string identity = GetParam().identityText();
    // The report is one the unedited identity accepts, so the status can only come from reading
    // the identity.
    EXPECT_EQ(zuvAttestationVerifyEnclaveReport(matchingReport().toBytes().data(), identity.c_str()),
              static_cast<uint32_t>(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(VerifyEnclaveReportEntryPoint, VerifyEnclaveReportIdentityFault,
                         ::testing::ValuesIn(IDENTITY_FAULT_CASES),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
