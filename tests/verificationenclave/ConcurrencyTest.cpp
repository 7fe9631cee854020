// Host threads verifying at once with different check dates: the enclave admits calls so that no
// call sees another's date, so none fails with JARN_ERR_UNEXPECTED and every verdict is right.
// Calls at once on different collateral give what each gives alone.
#include "testpki/harness/EnclaveHarness.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>
#include <vector>

namespace {

using namespace movra::zuv::enclavetest;
using namespace movra::zuv::testpki;

TEST(EnclaveConcurrency, DifferentCheckDatesNeverDisturbEachOther)
{
    // Valid until the TCB information's next update (2033-01-01); expired one day after it.
    const Collateral collateral = collateralUnderTrustedRoot();
    const int64_t validDate = DEFAULT_CHECK_TIME;
    // 86'400 seconds are one day, so this date is past the next update by a clear margin and not
    // on its boundary.
    const int64_t expiredDate = DEFAULT_DOCUMENT_NEXT_UPDATE + 86'400;

    constexpr int threadCount = 8;
    constexpr int callsPerThread = 12;
    // The workers only count, and the main thread checks the counters after the joins. They are
    // atomic because all eight threads may increment them at once.
    std::atomic<int> wrong{0};
    std::atomic<int> unexpected{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        // The thread number is captured by value because the loop changes t while the workers run.
        // The references to the other locals hold because every thread is joined before the test
        // returns.
        threads.emplace_back([&, t] {
            for (int i = 0; i < callsPerThread; ++i) {
                // Neighbouring threads start on different dates and each thread alternates: thread
                // 0 goes valid, expired, valid, while thread 1 goes expired, valid, expired. Calls
                // with both dates thus overlap from the first round on.
                const bool expired = (t + i) % 2 == 1;
                const VerifyOutcome outcome = verifyCollateral(collateral, expired ? expiredDate : validDate);
                if (outcome.result == JARN_ERR_UNEXPECTED) {
                    ++unexpected;
                }
                // Expired collateral still gives success and an OK verdict; only the expiration
                // status tells the two dates apart, so a mixed-up date shows there.
                const bool right = outcome.callStatus == CALL_SUCCESS && outcome.result == JARN_SUCCESS &&
                                   outcome.verdict == JARN_VERDICT_OK &&
                                   outcome.expirationStatus == (expired ? 1u : 0u);
                if (!right) {
                    ++wrong;
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(unexpected.load(), 0);
    EXPECT_EQ(wrong.load(), 0);
}

// Compares the supplemental data as a whole, so a single byte taken from another call's collateral
// counts as a difference. Report info is left out because the calls here request none.
bool sameOutcome(const VerifyOutcome& left, const VerifyOutcome& right)
{
    return left.callStatus == right.callStatus && left.result == right.result && left.verdict == right.verdict &&
           left.expirationStatus == right.expirationStatus && left.supplemental == right.supplemental;
}

TEST(EnclaveConcurrency, CallsAtOnceOnDifferentCollateralGiveWhatEachGivesAlone)
{
    CollateralSpec revokedPck;
    revokedPck.revokePck = true;
    CollateralSpec outOfDate;
    outOfDate.editTcbInfo = [](TcbInfoBuilder& builder) { builder.levels.front().status = "OutOfDate"; };
    const std::array<Collateral, 3> sets = {collateralUnderTrustedRoot(), collateralUnderTrustedRoot(revokedPck),
                                            collateralUnderTrustedRoot(outOfDate)};
    std::vector<VerifyOutcome> alone;
    // The reference outcomes are taken one after another before any worker starts, so no other
    // call of this test can influence them.
    for (const Collateral& set : sets) {
        alone.push_back(verifyCollateral(set, DEFAULT_CHECK_TIME, true));
    }
    // The three references must differ in their verdicts, otherwise a call that answered for
    // another set could pass unnoticed.
    ASSERT_EQ(alone[0].result, JARN_SUCCESS);
    ASSERT_EQ(alone[0].verdict, JARN_VERDICT_OK);
    ASSERT_NE(alone[1].verdict, JARN_VERDICT_OK);
    ASSERT_EQ(alone[2].result, JARN_SUCCESS);
    ASSERT_NE(alone[2].verdict, JARN_VERDICT_OK);
    ASSERT_NE(alone[2].verdict, alone[1].verdict);

    constexpr int threadCount = 8;
    constexpr int callsPerThread = 9;
    std::atomic<int> different{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < callsPerThread; ++i) {
                // Thread 4 in its call 5 takes set (4 + 5) % 3 = 0. With nine calls, each thread
                // uses each of the three sets three times.
                const size_t which = static_cast<size_t>(t + i) % sets.size();
                if (!sameOutcome(verifyCollateral(sets[which], DEFAULT_CHECK_TIME, true), alone[which])) {
                    ++different;
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(different.load(), 0);
}

} // namespace
