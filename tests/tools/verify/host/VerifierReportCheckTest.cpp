// The verifier report check: report data recomputed from what was sent and received, and the
// platform's confirmation for the target.
#include "zuv/host/VerifierReportCheck.hpp"
#include "HostTestSupport.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>

namespace movra::zuv::verifytest {
namespace {

// Tests the host's two-part check of a verifier report: whether the report data matches a digest
// recomputed from the inputs and outcome, and whether the platform confirms the report for the
// target. The helpers have the shared enclave verify a default quote with a report and keep what
// went in with what came out, since the check needs the same values again. The tests then change
// one value at a time and look at which half fails, because holds() needs both.
host::ReportRequest requestFor(uint8_t nonceByte, uint8_t measurementByte)
{
    host::ReportRequest request;
    request.nonce.fill(nonceByte);
    // Only the first 32 bytes of the target info, its measurement, are set. Two requests with
    // different measurement bytes thus name different targets.
    std::fill(request.targetInfo.begin(), request.targetInfo.begin() + 32, measurementByte);
    return request;
}

// Keeps the quote, the request and the answer together, as a report can only be checked against
// the very inputs it was made for.
struct MadeReport {
    testpki::Collateral made;
    host::ReportRequest request;
    host::QuoteVerification verification;
};

MadeReport verifiedWithReport(bool withSupplemental)
{
    MadeReport report{collateralUnderSampleRoot(), requestFor(0x5A, 0x11), {}};
    host::VerifyOptions options = optionsAt();
    options.withSupplemental = withSupplemental;
    // Setting the request is what asks for a report. Its nonce goes into the report data and its
    // target info decides who can confirm the report.
    options.report = report.request;
    auto verification = sharedEnclave().verifyQuote(report.made.quote, hostCollateral(report.made), options);
    if (!verification.ok()) {
        // GoogleTest's ASSERT macros need a function that returns void, so this helper throws to
        // fail the test.
        throw std::runtime_error(verification.error().message);
    }
    report.verification = verification.value();
    return report;
}

TEST(VerifierReportCheck, ExpectedReportDataIsTheDigestOfTheInputsFollowedByZeros)
{
    const host::Nonce nonce = requestFor(0x01, 0).nonce;
    const std::vector<uint8_t> quote = {1, 2, 3};
    // The date has eight different bytes, so a wrong byte order or a cut-off date changes the
    // digest.
    const auto data =
        host::expectedReportData(nonce, quote, 0x0102030405060708, 1, JARN_VERDICT_OUT_OF_DATE, std::nullopt);
    ASSERT_TRUE(data.ok());

    // nonce || quote || date LE || status LE || verdict LE
    const std::vector<uint8_t> input = {0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01,
                                        0x01, 0x01, 0x01, 0x01, 1,    2,    3,    8,    7,    6,    5,    4,
                                        3,    2,    1,    1,    0,    0,    0,    0x02, 0xE0, 0,    0};
    // The input is 16 + 3 + 8 + 4 + 4 = 35 bytes. The verdict 0xE002 enters as 02 E0 00 00, and
    // without a supplemental record nothing follows it.
    std::array<uint8_t, 32> digest{};
    unsigned int size = 0;
    ASSERT_EQ(EVP_Digest(input.data(), input.size(), digest.data(), &size, EVP_sha256(), nullptr), 1);
    EXPECT_TRUE(std::equal(digest.begin(), digest.end(), data.value().begin()));
    EXPECT_TRUE(std::all_of(data.value().begin() + 32, data.value().end(), [](uint8_t byte) { return byte == 0; }));
}

TEST(VerifierReportCheck, TheSupplementalRecordChangesTheReportData)
{
    const host::Nonce nonce{};
    const std::vector<uint8_t> quote(1020, 0x42);
    const auto without = host::expectedReportData(nonce, quote, 5, 0, 0, std::nullopt);
    // A record of zeros must still differ from no record, because its bytes are added to the
    // digest's input.
    const auto with = host::expectedReportData(nonce, quote, 5, 0, 0, host::SupplementalBytes{});
    ASSERT_TRUE(without.ok() && with.ok());
    EXPECT_NE(without.value(), with.value());
}

TEST(VerifierReportCheck, AReportFromTheEnclaveHoldsWithAndWithoutSupplementalData)
{
    // Both forms are needed: the host must include the record in its digest exactly when the
    // enclave returned one.
    for (const bool withSupplemental : {false, true}) {
        const MadeReport report = verifiedWithReport(withSupplemental);
        ASSERT_TRUE(report.verification.verifierReport.has_value());
        const auto check = host::checkVerifierReport(report.verification, report.request, report.made.quote,
                                                     testpki::DEFAULT_CHECK_TIME);
        ASSERT_TRUE(check.ok());
        EXPECT_TRUE(check.value().reportDataMatches) << withSupplemental;
        EXPECT_EQ(check.value().platformResult, JARN_HOST_SUCCESS) << withSupplemental;
        EXPECT_TRUE(check.value().holds()) << withSupplemental;
    }
}

TEST(VerifierReportCheck, AReportDoesNotHoldForChangedInputsOrAnotherTarget)
{
    const MadeReport report = verifiedWithReport(true);
    // These references point into report, which therefore has to outlive the loop below.
    const host::Report& made = *report.verification.verifierReport;
    const auto& supplemental = report.verification.supplemental->bytes;
    struct Case {
        const char* name;
        host::Report report;
        host::ReportRequest request;
        int64_t checkDate;
        uint32_t verdict;
        bool dataMatches;
        int platformResult;
    };
    host::Report tampered = made;
    // The platform's confirmation covers the report data too, so one flipped bit breaks both
    // halves of the check.
    tampered[host::REPORT_DATA_OFFSET] ^= 0x01;
    // The first three rows change an input of the digest but leave the report alone, so the data
    // mismatches while the platform still confirms it. The row with another target keeps the nonce
    // byte 0x5A and changes only the measurement to 0x12, so the data matches and the platform
    // refuses.
    const Case cases[] = {
        {"another nonce", made, requestFor(0x5B, 0x11), testpki::DEFAULT_CHECK_TIME, JARN_VERDICT_OK, false,
         JARN_HOST_SUCCESS},
        {"another date", made, report.request, testpki::DEFAULT_CHECK_TIME + 1, JARN_VERDICT_OK, false,
         JARN_HOST_SUCCESS},
        {"another verdict", made, report.request, testpki::DEFAULT_CHECK_TIME, JARN_VERDICT_OUT_OF_DATE, false,
         JARN_HOST_SUCCESS},
        {"another target", made, requestFor(0x5A, 0x12), testpki::DEFAULT_CHECK_TIME, JARN_VERDICT_OK, true,
         JARN_HOST_ERROR_REPORT_NOT_AUTHENTIC},
        {"a changed report data byte", tampered, report.request, testpki::DEFAULT_CHECK_TIME, JARN_VERDICT_OK, false,
         JARN_HOST_ERROR_REPORT_NOT_AUTHENTIC},
    };
    for (const Case& c : cases) {
        // This overload takes the values one by one, which lets a row alter the date or verdict
        // without touching the verification.
        const auto check = host::checkVerifierReport(c.report, c.request, report.made.quote, c.checkDate,
                                                     report.verification.expirationStatus, c.verdict, supplemental);
        ASSERT_TRUE(check.ok()) << c.name;
        EXPECT_EQ(check.value().reportDataMatches, c.dataMatches) << c.name;
        EXPECT_EQ(check.value().platformResult, c.platformResult) << c.name;
        EXPECT_FALSE(check.value().holds()) << c.name;
    }
}

TEST(VerifierReportCheck, AVerificationWithoutAReportIsAnErrorValue)
{
    // A default verification carries no report. That must come back as an error value, not as a
    // check that merely does not hold.
    const host::QuoteVerification verification;
    const auto check = host::checkVerifierReport(verification, requestFor(0, 0), {}, 1);
    ASSERT_FALSE(check.ok());
    EXPECT_EQ(check.error().kind, host::ErrorKind::InvalidArgument);
}

} // namespace
} // namespace movra::zuv::verifytest
