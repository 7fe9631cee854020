// Call 2's outcomes: the error, verdict, expiration status, supplemental data and report that the
// caller sees on each path of a verification.
#include "testpki/harness/EnclaveHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

using namespace movra::zuv::enclavetest;
using namespace movra::zuv::testpki;

// An empty range counts as all zero, so callers must pass the real size of the buffer.
bool allZero(const uint8_t* bytes, size_t size)
{
    return std::all_of(bytes, bytes + size, [](uint8_t b) { return b == 0; });
}

// Building collateral means generating a whole PKI, so one valid set is made for the suite and
// shared. It is handed out as const; a test that needs a changed set copies it first.
class DriverOutcome : public ::testing::Test {
protected:
    static void SetUpTestSuite() { valid_ = new Collateral(collateralUnderTrustedRoot()); }
    static void TearDownTestSuite()
    {
        delete valid_;
        // Cleared so that no dangling pointer remains when the suite is set up again, as with
        // repeated runs.
        valid_ = nullptr;
    }
    static const Collateral& valid() { return *valid_; }

private:
    static inline Collateral* valid_ = nullptr;
};

TEST_F(DriverOutcome, SuccessWithSupplementalDataAndReport)
{
    VerifierReportInfo reportInfo{};
    // The same target is used twice: the enclave makes the report for it, and the check at the end
    // verifies the report as that target would.
    const auto target = targetInfoFor(0x42);
    std::copy(target.begin(), target.end(), reportInfo.targetInfo);
    const VerifyOutcome outcome = verifyCollateral(valid(), DEFAULT_CHECK_TIME, true, reportInfo);
    ASSERT_EQ(outcome.callStatus, CALL_SUCCESS);
    EXPECT_EQ(outcome.result, JARN_SUCCESS);
    EXPECT_EQ(outcome.verdict, JARN_VERDICT_OK);
    EXPECT_EQ(outcome.expirationStatus, 0u);
    // A filled record starts with 1, while a failed call leaves all 120 bytes zero, so the first
    // byte is enough to tell the two apart.
    EXPECT_EQ((*outcome.supplemental)[0], 1);
    EXPECT_EQ(jarnVerifyReport(outcome.reportInfo->verifierReport, target.data()), 0);
}

// Bad arguments, checked before anything is parsed.
TEST_F(DriverOutcome, BadArgumentsGiveInvalidParameter)
{
    // Holds the texts for all cases. Each case takes a fresh record from it, so a change to the
    // record does not carry over to the next case.
    const CollateralTexts texts(valid());
    struct Case {
        const char* name;
        // Gets both the call arguments and the collateral record, because a case may spoil either
        // of them.
        std::function<void(VerifyQuoteCallArgs&, CollateralRecord&)> breakIt;
    };
    // Static storage lets the lambdas use the buffer without a capture. It has the full 120 bytes,
    // so in the first case the declared size of 119 is the only thing wrong.
    static uint8_t supplemental[120];
    const Case cases[] = {
        {"supplemental size 119",
         [](VerifyQuoteCallArgs& a, CollateralRecord&) {
             a.supplementalData = supplemental;
             a.supplementalDataSize = 119;
         }},
        {"null supplemental with size 120",
         [](VerifyQuoteCallArgs& a, CollateralRecord&) {
             a.supplementalData = nullptr;
             a.supplementalDataSize = 120;
         }},
        {"item size without the NUL", [](VerifyQuoteCallArgs&, CollateralRecord& c) { c.pckCrl.size -= 1; }},
        {"collateral version 2", [](VerifyQuoteCallArgs&, CollateralRecord& c) { c.version = 2; }},
        {"check date 0", [](VerifyQuoteCallArgs& a, CollateralRecord&) { a.expirationCheckDate = 0; }},
        {"check date -1", [](VerifyQuoteCallArgs& a, CollateralRecord&) { a.expirationCheckDate = -1; }},
        {"quote of 1019 bytes", [](VerifyQuoteCallArgs& a, CollateralRecord&) { a.quoteSize = 1019; }},
        {"null verdict output", [](VerifyQuoteCallArgs& a, CollateralRecord&) { a.verdict = nullptr; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CollateralRecord record = texts.record();
        // Neither output starts at a value that the checks accept, so the expected 1 and the
        // unspecified verdict can only come from the enclave's own writes.
        uint32_t expirationStatus = 0xAAAAAAAA;
        uint32_t verdict = 0xAAAAAAAA;
        VerifyQuoteCallArgs args{};
        args.quote = valid().quote.data();
        args.quoteSize = static_cast<uint32_t>(valid().quote.size());
        args.collateral = &record;
        args.expirationCheckDate = DEFAULT_CHECK_TIME;
        args.collateralExpirationStatus = &expirationStatus;
        args.verdict = &verdict;
        // Runs after all fields hold valid values, so that each case differs from a good call in
        // one respect only.
        c.breakIt(args, record);
        // Two layers answer: the call itself goes through with CALL_SUCCESS, and the refusal is in
        // the result field of the record.
        ASSERT_EQ(jarnEnclaveCall(verificationEnclave(), 2, &args), CALL_SUCCESS);
        EXPECT_EQ(args.result, JARN_ERR_INVALID_PARAMETER);
        EXPECT_EQ(expirationStatus, 1u);
        // In the null verdict case the enclave has no address to write to, so the local keeps its
        // start value and there is nothing to compare.
        if (args.verdict != nullptr) {
            EXPECT_EQ(verdict, JARN_VERDICT_UNSPECIFIED);
        }
    }
}

TEST_F(DriverOutcome, AnItemWhoseSizeCountsTheNulTwiceIsRefused)
{
    Collateral collateral = valid();
    collateral.tcbInfo.push_back('\0'); // the host buffer holds the text and two NULs
    const VerifyOutcome outcome = verifyCollateral(collateral);
    ASSERT_EQ(outcome.callStatus, CALL_SUCCESS);
    EXPECT_EQ(outcome.result, JARN_ERR_INVALID_PARAMETER);
    EXPECT_EQ(outcome.verdict, JARN_VERDICT_UNSPECIFIED);
}

// Failures after the arguments: the error, the verdict reset, zeroed supplemental data, no report.
TEST_F(DriverOutcome, FailuresEndTheCallWithTheirError)
{
    const Collateral& good = valid();
    // The PCK certificate and its intermediate CA without the root, which makes the chain one
    // certificate short.
    const std::string twoCertificates = pemChain({good.pki.pck, good.pki.platformCa});
    struct Case {
        const char* name;
        // A function and not a finished set, so each collateral is built only when its case runs
        // and under that case's trace.
        std::function<Collateral()> make;
        uint32_t expected;
        // Tells how far the call came: 1 is the start value, kept when a quote or document is
        // refused while it is read; 0 means that the dates were compared and nothing had expired
        // before the failure.
        uint32_t expectedExpirationStatus;
    };
    const Case cases[] = {
        {"certification data of type 4",
         [&] {
             CollateralSpec spec;
             spec.editQuote = [](QuoteBuilder& q) { q.certDataType = 4; };
             return collateralUnderTrustedRoot(spec);
         },
         JARN_ERR_UNSUPPORTED_CERT_DATA, 1},
        {"PCK chain of two certificates",
         [&] {
             CollateralSpec spec;
             // Captures the chain text by reference, which holds because the table is used up
             // within this test while the text is alive.
             spec.editQuote = [&](QuoteBuilder& q) { q.withCertificationData(twoCertificates); };
             return collateralUnderTrustedRoot(spec);
         },
         JARN_ERR_INVALID_PCK_CERT, 1},
        {"TCB information that is not JSON",
         [&] {
             Collateral c = good;
             c.tcbInfo = "not json";
             return c;
         },
         JARN_ERR_TCBINFO_UNSUPPORTED_FORMAT, 1},
        {"revoked PCK certificate",
         [] {
             CollateralSpec spec;
             spec.revokePck = true;
             return collateralUnderTrustedRoot(spec);
         },
         JARN_ERR_CERT_REVOKED, 0},
        {"revoked intermediate CA",
         [] {
             CollateralSpec spec;
             spec.revokeIntermediate = true;
             return collateralUnderTrustedRoot(spec);
         },
         JARN_ERR_CERT_REVOKED, 0},
        {"PCK certificate of serial 0 on a PCK CRL that lists 0",
         [] {
             CollateralSpec spec;
             // The serial's content is the single byte 00 in the certificate and in the CRL entry
             // alike. Zero has to match like any other serial and must not be taken for an absent
             // one.
             spec.pki.pck.serialContent({0x00});
             spec.editPckCrl = [](CrlBuilder& crl) { crl.revokeContent({0x00}); };
             return collateralUnderTrustedRoot(spec);
         },
         JARN_ERR_CERT_REVOKED, 0},
        {"TCB information signed by another key",
         [] {
             CollateralSpec spec;
             // The new key makes a well-formed signature that the TCB signing certificate does not
             // verify, so the failure is the signature's and not the format's.
             spec.editTcbInfo = [](TcbInfoBuilder& t) { t.options.signingKey = KeyPair::generate(); };
             return collateralUnderTrustedRoot(spec);
         },
         JARN_ERR_TCBINFO_INVALID_SIGNATURE, 0},
        {"TCB information for another FMSPC (quote verification ends with 44)",
         [] {
             CollateralSpec spec;
             spec.editTcbInfo = [](TcbInfoBuilder& t) { t.fmspc = "FFFFFFFFFFFF"; };
             return collateralUnderTrustedRoot(spec);
         },
         JARN_ERR_TCBINFO_MISMATCH, 0},
        {"no TCB level the platform reaches (49)",
         [] {
             CollateralSpec spec;
             spec.editTcbInfo = [](TcbInfoBuilder& t) {
                 // Removing the last level takes away the fallback, and raising the first level's
                 // PCE SVN by one puts it just out of the platform's reach, so the search through
                 // the levels ends without a match.
                 t.levels.pop_back();
                 t.levels.front().pceSvn += 1;
             };
             return collateralUnderTrustedRoot(spec);
         },
         JARN_ERR_TCBINFO_UNSUPPORTED_FORMAT, 0},
        {"PCE SVN above 65535 (supplemental data fails after a completed verification)",
         [] {
             CollateralSpec spec;
             // The value does not fit in 16 bits: cut down it would read as 70'000 - 65'536 =
             // 4'464. The call has to fail instead of reporting such a number, even though the
             // verification itself has completed.
             spec.platform.pceSvn = 70'000;
             return collateralUnderTrustedRoot(spec);
         },
         JARN_ERR_UNEXPECTED, 0},
        // An intermediate CA that may not issue certificates (9) has no enclave error of its own.
        {"PCK chain whose intermediate is CA:FALSE without keyCertSign",
         [] {
             CollateralSpec spec;
             spec.pki.platformCa.spec.isCa = false;
             // A path length belongs only to a CA certificate, so it is removed together with the
             // CA flag to keep the certificate consistent.
             spec.pki.platformCa.spec.pathLength.reset();
             spec.pki.platformCa.spec.keyUsage = key_usage::DIGITAL_SIGNATURE;
             return collateralUnderTrustedRoot(spec);
         },
         JARN_ERR_UNEXPECTED, 0},
        // The chain's root is not the built-in one (18), which has no enclave error of its own.
        {"collateral under another root", [] { return makeCollateral(); }, JARN_ERR_UNEXPECTED, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Collateral collateral = c.make();
        VerifierReportInfo reportInfo{};
        // A marker pattern: if its first byte is still 0x77 after the call, the enclave did not
        // write a report or wipe the buffer.
        std::fill(std::begin(reportInfo.verifierReport), std::end(reportInfo.verifierReport), 0x77);
        // Supplemental data and a report are requested in every case, so that what happens to both
        // outputs on failure can be seen.
        const VerifyOutcome outcome = verifyCollateral(collateral, DEFAULT_CHECK_TIME, true, reportInfo);
        ASSERT_EQ(outcome.callStatus, CALL_SUCCESS);
        EXPECT_EQ(outcome.result, c.expected);
        EXPECT_EQ(outcome.verdict, JARN_VERDICT_UNSPECIFIED);
        EXPECT_EQ(outcome.expirationStatus, c.expectedExpirationStatus);
        // The enclave must hand back zeros and not a partly filled record, also when the failure
        // comes late, as with the PCE SVN that is too large.
        EXPECT_TRUE(allZero(outcome.supplemental->data(), 120));
        EXPECT_EQ(outcome.reportInfo->verifierReport[0], 0x77) << "no report on failure";
    }
}

// Verifications that complete: the call succeeds and the verdict stands.
TEST_F(DriverOutcome, CompletedVerificationsCarryTheirVerdict)
{
    struct Case {
        const char* name;
        CollateralSpec spec;
        uint32_t verdict;
    };
    std::vector<Case> cases;
    {
        CollateralSpec spec;
        // The first level is the one this platform matches, so its status becomes the verdict. The
        // result stays a success because the verification ran to its end.
        spec.editTcbInfo = [](TcbInfoBuilder& t) { t.levels.front().status = "OutOfDate"; };
        cases.push_back({"out-of-date TCB level", spec, JARN_VERDICT_OUT_OF_DATE});
    }
    {
        CollateralSpec spec;
        spec.editTcbInfo = [](TcbInfoBuilder& t) { t.levels.front().status = "ConfigurationNeeded"; };
        cases.push_back({"configuration needed", spec, JARN_VERDICT_CONFIG_NEEDED});
    }
    {
        CollateralSpec spec;
        spec.editTcbInfo = [](TcbInfoBuilder& t) { t.levels.front().status = "Revoked"; };
        cases.push_back({"revoked TCB level", spec, JARN_VERDICT_REVOKED});
    }
    {
        CollateralSpec spec;
        // The signature has the right length of 64 bytes but does not fit the quote. This is a
        // finding about the quote and not a failed call, so it appears in the verdict while the
        // result is a success.
        spec.editQuote = [](QuoteBuilder& q) { q.quoteSignatureOverride = Bytes(64, 0x01); };
        cases.push_back({"invalid quote signature", spec, JARN_VERDICT_INVALID_SIGNATURE});
    }
    {
        CollateralSpec spec;
        // The TCB levels are untouched here; the verdict comes from comparing the QE report's SVN
        // with the QE identity.
        spec.editQuote = [](QuoteBuilder& q) { q.qeReport.isvSvn = 5; };
        cases.push_back({"QE ISV SVN out of date", spec, JARN_VERDICT_OUT_OF_DATE});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each case, so a report from an earlier case cannot satisfy the check at
        // the end.
        VerifierReportInfo reportInfo{};
        const auto target = targetInfoFor(0x01);
        std::copy(target.begin(), target.end(), reportInfo.targetInfo);
        const VerifyOutcome outcome =
            verifyCollateral(collateralUnderTrustedRoot(c.spec), DEFAULT_CHECK_TIME, true, reportInfo);
        ASSERT_EQ(outcome.callStatus, CALL_SUCCESS);
        EXPECT_EQ(outcome.result, JARN_SUCCESS);
        EXPECT_EQ(outcome.verdict, c.verdict);
        EXPECT_EQ((*outcome.supplemental)[0], 1) << "filled";
        EXPECT_EQ(jarnVerifyReport(outcome.reportInfo->verifierReport, target.data()), 0) << "made";
    }
}

TEST_F(DriverOutcome, ExpiredTcbInformationLetsTheCallGoOn)
{
    CollateralSpec spec;
    // This next update lies before the default check date. Expiry is reported through the status
    // alone: result and verdict stay good, and the caller has to look at the status too.
    spec.editTcbInfo = [](TcbInfoBuilder& t) { t.nextUpdate = "2025-06-01T00:00:00Z"; };
    const VerifyOutcome outcome = verifyCollateral(collateralUnderTrustedRoot(spec));
    ASSERT_EQ(outcome.callStatus, CALL_SUCCESS);
    EXPECT_EQ(outcome.result, JARN_SUCCESS);
    EXPECT_EQ(outcome.expirationStatus, 1u);
    EXPECT_EQ(outcome.verdict, JARN_VERDICT_OK);
}

TEST_F(DriverOutcome, ARefusedReportTargetFailsTheCallAndWipesTheReport)
{
    VerifierReportInfo reportInfo{};
    reportInfo.targetInfo[100] = 1; // reserved bytes must be zero
    // With this pattern in place, the zeros expected below prove that the enclave wiped the
    // buffer. Earlier failures differ from this one: they never reach the report step and leave
    // the buffer as it was.
    std::fill(std::begin(reportInfo.verifierReport), std::end(reportInfo.verifierReport), 0x77);
    const VerifyOutcome outcome = verifyCollateral(valid(), DEFAULT_CHECK_TIME, true, reportInfo);
    ASSERT_EQ(outcome.callStatus, CALL_SUCCESS);
    EXPECT_EQ(outcome.result, JARN_ERR_REPORT_FAILED);
    // The quote itself verified, but the failure to make the report takes the verdict back, so a
    // caller who reads only the verdict does not see an OK.
    EXPECT_EQ(outcome.verdict, JARN_VERDICT_UNSPECIFIED);
    EXPECT_TRUE(allZero(outcome.reportInfo->verifierReport, JARN_REPORT_SIZE));
    EXPECT_EQ((*outcome.supplemental)[0], 1) << "the supplemental data stays filled";
}

} // namespace
