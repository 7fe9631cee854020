// Host threads verifying at once with different check dates: the enclave admits calls so that no
// call sees another's date, so none fails with JARN_ERR_UNEXPECTED and every verdict is right.
#include "EnclaveHarness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using namespace movra::zuv::enclavetest;
using namespace movra::zuv::testpki;

TEST(EnclaveConcurrency, DifferentCheckDatesNeverDisturbEachOther)
{
    // Valid until the TCB information's next update (2033-01-01); expired one day after it.
    const Collateral collateral = collateralUnderTrustedRoot();
    const int64_t validDate = DEFAULT_CHECK_TIME;
    const int64_t expiredDate = DEFAULT_DOCUMENT_NEXT_UPDATE + 86'400;

    constexpr int threadCount = 8;
    constexpr int callsPerThread = 12;
    std::atomic<int> wrong{0};
    std::atomic<int> unexpected{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < callsPerThread; ++i) {
                const bool expired = (t + i) % 2 == 1;
                const VerifyOutcome outcome = verifyCollateral(collateral, expired ? expiredDate : validDate);
                if (outcome.result == JARN_ERR_UNEXPECTED) {
                    ++unexpected;
                }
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

} // namespace
