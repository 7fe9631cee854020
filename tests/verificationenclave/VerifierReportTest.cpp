// The verifier report: its report data recomputed from what was sent and received, and the
// report checked by the platform for its target.
#include "testpki/harness/EnclaveHarness.h"

#include <gtest/gtest.h>

#include <openssl/sha.h>

#include <cstring>

namespace {

using namespace movra::zuv::enclavetest;
using namespace movra::zuv::testpki;

// The bytes go out in host order, which is little-endian only on a little-endian host. The
// argument's type sets the width: an int64_t date adds 8 bytes, so changing the type of a value
// passed here changes the hash.
template <typename Value>
void appendLittleEndian(Bytes& out, Value value)
{
    uint8_t bytes[sizeof(Value)];
    std::memcpy(bytes, &value, sizeof(Value));
    out.insert(out.end(), bytes, bytes + sizeof(Value));
}

// SHA-256(nonce || quote || date || expiration status || verdict [|| supplemental]) || 32 zeros.
Bytes expectedReportData(const VerifierReportInfo& sent, const Bytes& quote, int64_t date, const VerifyOutcome& outcome)
{
    // The order of the appends is part of the expected value, since the parts are joined without
    // separators or lengths.
    Bytes input;
    for (const uint8_t byte : sent.nonce) {
        input.push_back(byte);
    }
    input.insert(input.end(), quote.begin(), quote.end());
    appendLittleEndian(input, date);
    appendLittleEndian(input, outcome.expirationStatus);
    appendLittleEndian(input, outcome.verdict);
    // Without a supplemental record nothing is added, not even zeros; with one, the input grows by
    // its 120 bytes.
    if (outcome.supplemental) {
        input.insert(input.end(), outcome.supplemental->begin(), outcome.supplemental->end());
    }
    Bytes reportData = sha256(input);
    // The digest fills the first 32 bytes and the resize appends 32 zeros, giving the 64 bytes
    // that reportDataOf returns.
    reportData.resize(64, 0);
    return reportData;
}

Bytes reportDataOf(const VerifierReportInfo& info)
{
    // The report body's report data field: body offset 320, 64 bytes.
    return Bytes(info.verifierReport + 320, info.verifierReport + 384);
}

VerifierReportInfo requestFor(uint8_t nonceByte, uint8_t targetByte)
{
    // Value initialisation zeroes the fields not set below, so a report read back nonzero was not
    // put there by the request.
    VerifierReportInfo info{};
    std::memset(info.nonce, nonceByte, sizeof(info.nonce));
    const auto target = targetInfoFor(targetByte);
    std::copy(target.begin(), target.end(), info.targetInfo);
    return info;
}

TEST(VerifierReport, ReportDataBindsEverythingSentAndReceived)
{
    const Collateral collateral = collateralUnderTrustedRoot();
    // Both forms of the hash input are covered. The nonce comes from the request as sent, while
    // the status, verdict and record come from the outcome.
    for (const bool withSupplemental : {false, true}) {
        SCOPED_TRACE(withSupplemental ? "with supplemental data" : "without supplemental data");
        const VerifierReportInfo sent = requestFor(0x11, 0x42);
        const VerifyOutcome outcome = verifyCollateral(collateral, DEFAULT_CHECK_TIME, withSupplemental, sent);
        ASSERT_EQ(outcome.result, JARN_SUCCESS);
        EXPECT_EQ(reportDataOf(*outcome.reportInfo),
                  expectedReportData(sent, collateral.quote, DEFAULT_CHECK_TIME, outcome));
    }
}

TEST(VerifierReport, TheReportHoldsOnlyForItsTarget)
{
    const Collateral collateral = collateralUnderTrustedRoot();
    const VerifyOutcome outcome = verifyCollateral(collateral, DEFAULT_CHECK_TIME, false, requestFor(1, 0x42));
    ASSERT_EQ(outcome.result, JARN_SUCCESS);
    const uint8_t* report = outcome.reportInfo->verifierReport;
    // Zero means the report was accepted for that target; the same bytes must be refused for
    // target 0x43.
    EXPECT_EQ(jarnVerifyReport(report, targetInfoFor(0x42).data()), 0);
    EXPECT_NE(jarnVerifyReport(report, targetInfoFor(0x43).data()), 0);

    // A copy is changed so that the outcome's own report stays intact. Index 330 is byte 10 of the
    // report data, which spans 320 to 383, and one flipped bit must be enough for refusal.
    Bytes tampered(report, report + JARN_REPORT_SIZE);
    tampered[330] ^= 1; // inside the report data
    EXPECT_NE(jarnVerifyReport(tampered.data(), targetInfoFor(0x42).data()), 0);
}

TEST(VerifierReport, NonceAndSupplementalDataChangeTheReportData)
{
    const Collateral collateral = collateralUnderTrustedRoot();
    // Each later call differs from this one in a single input, the nonce or the supplemental
    // request. Target, quote and date stay the same, so a difference in report data can come only
    // from that input.
    const auto first = verifyCollateral(collateral, DEFAULT_CHECK_TIME, false, requestFor(1, 0x42));
    const auto otherNonce = verifyCollateral(collateral, DEFAULT_CHECK_TIME, false, requestFor(2, 0x42));
    const auto withSupplemental = verifyCollateral(collateral, DEFAULT_CHECK_TIME, true, requestFor(1, 0x42));
    EXPECT_NE(reportDataOf(*first.reportInfo), reportDataOf(*otherNonce.reportInfo));
    EXPECT_NE(reportDataOf(*first.reportInfo), reportDataOf(*withSupplemental.reportInfo));
}

} // namespace
