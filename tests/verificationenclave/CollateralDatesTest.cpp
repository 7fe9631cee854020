// The collateral expiration status and the earliest issue date over all collateral items.
#include "testpki/harness/EnclaveHarness.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace movra::zuv::enclavetest;
using namespace movra::zuv::testpki;

// Reads the eight bytes at offset 8 of the supplemental data as a signed 64-bit date in seconds.
// The copy through memcpy works whatever the alignment of the buffer. The outcome must come from a
// call that asked for supplemental data, since the optional is dereferenced directly.
int64_t earliestIssueDate(const VerifyOutcome& outcome)
{
    int64_t value = 0;
    std::memcpy(&value, outcome.supplemental->data() + 8, sizeof(value));
    return value;
}

TEST(CollateralDates, NothingExpiredGivesStatusZero)
{
    const VerifyOutcome outcome = verifyCollateral(collateralUnderTrustedRoot());
    ASSERT_EQ(outcome.result, JARN_SUCCESS);
    EXPECT_EQ(outcome.expirationStatus, 0u);
}

TEST(CollateralDates, AnItemExpiringAtTheCheckDateCountsAsExpired)
{
    CollateralSpec spec;
    // Only the PCK CRL's next update moves, to exactly the check date, so it alone decides the
    // status. The boundary is inclusive: equal counts as expired, one second less does not.
    spec.editPckCrl = [](CrlBuilder& crl) { crl.nextUpdate = CrlTime{DEFAULT_CHECK_TIME}; };
    const Collateral collateral = collateralUnderTrustedRoot(spec);
    EXPECT_EQ(verifyCollateral(collateral, DEFAULT_CHECK_TIME).expirationStatus, 1u);
    // One second earlier nothing has expired yet.
    EXPECT_EQ(verifyCollateral(collateral, DEFAULT_CHECK_TIME - 1).expirationStatus, 0u);
}

// A check date before any item was issued cannot vouch for the collateral, as one after an item
// expired cannot; the verdict is the library's either way.
TEST(CollateralDates, ACheckDateOutsideEveryItemsWindowGivesStatusOne)
{
    const Collateral collateral = collateralUnderTrustedRoot();
    const VerifyOutcome current = verifyCollateral(collateral, DEFAULT_CHECK_TIME, true);
    ASSERT_EQ(current.result, JARN_SUCCESS);
    const int64_t issued = earliestIssueDate(current);
    // The table below uses issued - 1 as a check date. A check date of 0 is refused as an invalid
    // parameter, so issued must be at least 2 for that row to reach the date comparison.
    ASSERT_GT(issued, 1);
    // Without this the row for a current date could lie before the window and would not show
    // status 0.
    ASSERT_LT(issued, DEFAULT_CHECK_TIME);

    struct Case {
        const char* name;
        int64_t checkDate;
        uint32_t expirationStatus;
    };
    // The rows stand on both sides of the lower edge: issued - 1 gives 1 and issued itself gives
    // 0, so the issue date belongs to the window.
    const Case cases[] = {
        {"the first second after the epoch", 1, 1},
        {"one second before the earliest issue date", issued - 1, 1},
        {"the earliest issue date", issued, 0},
        {"a current date", DEFAULT_CHECK_TIME, 0},
        {"after every item expired", DEFAULT_NOT_AFTER + 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const VerifyOutcome outcome = verifyCollateral(collateral, c.checkDate);
        ASSERT_EQ(outcome.callStatus, CALL_SUCCESS);
        EXPECT_EQ(outcome.result, JARN_SUCCESS);
        EXPECT_EQ(outcome.verdict, JARN_VERDICT_OK);
        EXPECT_EQ(outcome.expirationStatus, c.expirationStatus);
    }
}

TEST(CollateralDates, DocumentsAndCrlsThatDoNotFit)
{
    struct Case {
        const char* name;
        CollateralSpec spec;
        uint32_t expected;
    };
    std::vector<Case> cases;
    {
        CollateralSpec spec;
        // The statuses change together with the version, so that the whole document is of the
        // older form and the version is what gets refused.
        spec.editTcbInfo = [](TcbInfoBuilder& t) {
            t.version = 1;
            for (auto& level : t.levels) {
                level.status = "UpToDate";
            }
        };
        cases.push_back({"TCB information of version 1", spec, JARN_ERR_TCBINFO_UNSUPPORTED_FORMAT});
    }
    {
        CollateralSpec spec;
        spec.editQeIdentity = [](EnclaveIdentityBuilder& q) { q.version = 1; };
        cases.push_back({"QE identity of version 1", spec, JARN_ERR_QEIDENTITY_UNSUPPORTED_FORMAT});
    }
    {
        CollateralSpec spec;
        spec.editQeIdentity = [](EnclaveIdentityBuilder& q) { q.id = "JARN"; };
        cases.push_back(
            {"QE identity that names a verification enclave", spec, JARN_ERR_QEIDENTITY_UNSUPPORTED_FORMAT});
    }
    // These refusals come while the documents are read, before the dates are compared. The
    // expiration status therefore is 1 although the collateral is current at the default check
    // date.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const VerifyOutcome outcome = verifyCollateral(collateralUnderTrustedRoot(c.spec));
        ASSERT_EQ(outcome.callStatus, CALL_SUCCESS);
        EXPECT_EQ(outcome.result, c.expected);
        EXPECT_EQ(outcome.expirationStatus, 1u) << "the status stays at its start value";
        EXPECT_EQ(outcome.verdict, JARN_VERDICT_UNSPECIFIED);
    }

    Collateral notACrl = collateralUnderTrustedRoot();
    // The PEM markers are well formed, but the body is far too short for a CRL, so the refusal is
    // about the content and not about the frame.
    notACrl.rootCaCrl = "-----BEGIN X509 CRL-----\nAAAA\n-----END X509 CRL-----\n";
    EXPECT_EQ(verifyCollateral(notACrl).result, JARN_ERR_CRL_UNSUPPORTED_FORMAT);
}

TEST(CollateralDates, TheEarliestNotBeforeOfTheTcbInfoIssuerChainBecomesTheEarliestIssueDate)
{
    constexpr int64_t early = 1'500'000'000; // 2017, before every other item
    CollateralSpec spec;
    // Only the start of the validity moves; the end stays at the default so that the chain is
    // still valid at the check date and the call succeeds.
    spec.pki.tcbSigning.validity(early, DEFAULT_NOT_AFTER);
    const VerifyOutcome outcome = verifyCollateral(collateralUnderTrustedRoot(spec), DEFAULT_CHECK_TIME, true);
    ASSERT_EQ(outcome.result, JARN_SUCCESS);
    EXPECT_EQ(earliestIssueDate(outcome), early);
}

} // namespace
