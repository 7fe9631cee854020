// The check time the collateral entry points judge expiry by: a date given (not 0) is used and
// remembered; a missing or zero date uses the last one remembered by any entry point, 0 before
// the first. Concurrent callers with different dates each use their own.
#include "attestationlibrary/api/RememberedCheckTime.h"
#include "testpki/CollateralInputs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <latch>
#include <thread>
#include <vector>

namespace {

using namespace movra::zuv::testpki;
namespace kivo = movra::zuv::kivo;

enum class EntryPoint { PckCertificate, TcbInfo, QeIdentity };

struct CollateralCalls {
    PckChainInputs pck;
    SignedDocumentInputs tcbInfo;
    SignedDocumentInputs qeIdentity;

    explicit CollateralCalls(const Collateral& c)
        : pck(c), tcbInfo(c, SignedDocument::TcbInfo), qeIdentity(c, SignedDocument::QeIdentity)
    {
    }

    uint32_t call(EntryPoint entry, const int64_t* date) const
    {
        switch (entry) {
        case EntryPoint::PckCertificate:
            return pck.verify(date);
        case EntryPoint::TcbInfo:
            return tcbInfo.verify(date);
        case EntryPoint::QeIdentity:
            return qeIdentity.verify(date);
        }
        return STATUS_OK;
    }
};

TEST(RememberedCheckTime, MissingOrZeroDateUsesTheLastNonZeroDateOfAnyEntryPoint)
{
    const Collateral c = makeCollateral();
    const CollateralCalls calls(c);
    // Both CRLs have expired at this date, nothing else has: 79 through all three entry points.
    const int64_t crlsExpired = DEFAULT_CRL_NEXT_UPDATE + 1;
    const int64_t valid = DEFAULT_CHECK_TIME;
    const int64_t zero = 0;
    struct Step {
        const char* what;
        EntryPoint entry;
        const int64_t* date;
        Status expected;
    };
    const Step steps[] = {
        {"TCB information with a date after the CRLs' nextUpdate", EntryPoint::TcbInfo, &crlsExpired,
         STATUS_CRL_EXPIRED},
        {"TCB information without a date", EntryPoint::TcbInfo, nullptr, STATUS_CRL_EXPIRED},
        {"TCB information with date 0", EntryPoint::TcbInfo, &zero, STATUS_CRL_EXPIRED},
        {"QE identity without a date", EntryPoint::QeIdentity, nullptr, STATUS_CRL_EXPIRED},
        {"PCK chain with date 0", EntryPoint::PckCertificate, &zero, STATUS_CRL_EXPIRED},
        {"PCK chain with a valid date", EntryPoint::PckCertificate, &valid, STATUS_OK},
        {"QE identity with date 0", EntryPoint::QeIdentity, &zero, STATUS_OK},
        {"TCB information without a date", EntryPoint::TcbInfo, nullptr, STATUS_OK},
    };
    for (const Step& step : steps) {
        EXPECT_EQ(calls.call(step.entry, step.date), step.expected) << step.what;
    }
}

// The date is taken before the arguments are examined, so a call that fails on them still sets it.
TEST(RememberedCheckTime, CallWithMissingArgumentStillRemembersItsDate)
{
    const Collateral c = makeCollateral();
    const CollateralCalls calls(c);
    const int64_t valid = DEFAULT_CHECK_TIME;
    const int64_t crlsExpired = DEFAULT_CRL_NEXT_UPDATE + 1;
    const char* const crls[2] = {c.rootCaCrl.c_str(), c.pckCrl.c_str()};

    ASSERT_EQ(calls.call(EntryPoint::TcbInfo, &valid), STATUS_OK);
    EXPECT_EQ(zuvAttestationVerifyPCKCertificate(nullptr, crls, c.trustedRoot.c_str(), &crlsExpired),
              STATUS_UNSUPPORTED_CERT_FORMAT);
    EXPECT_EQ(calls.call(EntryPoint::TcbInfo, nullptr), STATUS_CRL_EXPIRED);

    ASSERT_EQ(calls.call(EntryPoint::TcbInfo, &valid), STATUS_OK);
    EXPECT_EQ(zuvAttestationVerifyTCBInfo(c.tcbInfo.c_str(), nullptr, c.rootCaCrl.c_str(), c.trustedRoot.c_str(),
                                          &crlsExpired),
              STATUS_UNSUPPORTED_CERT_FORMAT);
    EXPECT_EQ(calls.call(EntryPoint::QeIdentity, nullptr), STATUS_CRL_EXPIRED);

    ASSERT_EQ(calls.call(EntryPoint::TcbInfo, &valid), STATUS_OK);
    EXPECT_EQ(zuvAttestationVerifyEnclaveIdentity(c.qeIdentity.c_str(), c.qeIdentityIssuerChain.c_str(), nullptr,
                                                  c.trustedRoot.c_str(), &crlsExpired),
              STATUS_UNSUPPORTED_CERT_FORMAT);
    EXPECT_EQ(calls.call(EntryPoint::PckCertificate, nullptr), STATUS_CRL_EXPIRED);
}

// Collateral that has long expired by any present-day clock, though nothing has at time 0.
Collateral collateralExpiredIn2020()
{
    constexpr int64_t issued = 1'500'000'000;  // 2017-07-14
    constexpr int64_t expires = 1'600'000'000; // 2020-09-13
    CollateralSpec spec;
    for (CertificateBuilder* builder :
         {&spec.pki.rootCa, &spec.pki.platformCa, &spec.pki.processorCa, &spec.pki.tcbSigning, &spec.pki.pck}) {
        builder->validity(issued, expires);
    }
    const auto crlDates = [](CrlBuilder& crl) {
        crl.thisUpdate = CrlTime{issued};
        crl.nextUpdate = CrlTime{expires};
    };
    spec.editRootCaCrl = crlDates;
    spec.editPckCrl = crlDates;
    spec.editTcbInfo = [](TcbInfoBuilder& builder) {
        builder.issueDate = "2019-09-01T00:00:00Z";
        builder.nextUpdate = "2019-10-01T00:00:00Z";
    };
    spec.editQeIdentity = [](EnclaveIdentityBuilder& builder) {
        builder.issueDate = "2019-09-01T00:00:00Z";
        builder.nextUpdate = "2019-10-01T00:00:00Z";
    };
    return makeCollateral(spec);
}

// Runs in a freshly started copy of the test program (the thread-safe death test style re-executes
// it with only this test), so that no earlier call has remembered a date.
TEST(RememberedCheckTime, FirstEverCallWithoutDateJudgesAtTimeZero)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const Collateral c = collateralExpiredIn2020();
    const CollateralCalls calls(c);
    EXPECT_EXIT(
        {
            const uint32_t pck = calls.call(EntryPoint::PckCertificate, nullptr);
            const uint32_t tcbInfo = calls.call(EntryPoint::TcbInfo, nullptr);
            const uint32_t qeIdentity = calls.call(EntryPoint::QeIdentity, nullptr);
            const int64_t remembered = kivo::resolveCheckTime();
            std::fprintf(stderr, "statuses %u %u %u, remembered %lld\n", pck, tcbInfo, qeIdentity,
                         static_cast<long long>(remembered));
            const bool atZero = pck == STATUS_OK && tcbInfo == STATUS_OK && qeIdentity == STATUS_OK && remembered == 0;
            std::_Exit(atZero ? 0 : 1);
        },
        testing::ExitedWithCode(0), "statuses 0 0 0, remembered 0");

    // The same collateral is judged expired at any date after 2020, so time 0 was what made it pass.
    const int64_t later = DEFAULT_CHECK_TIME;
    EXPECT_EQ(calls.call(EntryPoint::PckCertificate, &later), STATUS_PCK_CERT_CHAIN_EXPIRED);
    EXPECT_EQ(calls.call(EntryPoint::TcbInfo, &later), STATUS_SIGNING_CERT_CHAIN_EXPIRED);
    EXPECT_EQ(calls.call(EntryPoint::QeIdentity, &later), STATUS_SIGNING_CERT_CHAIN_EXPIRED);
}

// Threads storing their own dates as fast as they can: each must get back the date it gave, never
// another thread's, and a read without a date must see one of the dates given, never a torn value.
TEST(RememberedCheckTime, EachCallerGetsBackItsOwnDateUnderContention)
{
    constexpr int threadCount = 4;
    constexpr int iterations = 200'000;
    // Dates that differ in both 32-bit halves, so that a torn value would be neither of them.
    const int64_t dates[threadCount] = {0x0000'0001'0000'0001, 0x7FFF'FFFF'7FFF'FFFF, -0x0000'0002'0000'0002,
                                        0x1234'5678'0BAD'F00D};
    kivo::resolveCheckTime(&dates[0]);
    std::atomic<int> wrongReturns{0};
    std::atomic<int> unknownReads{0};
    std::latch start(threadCount + 1);
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([&, t] {
            const int64_t own = dates[t];
            start.arrive_and_wait();
            for (int i = 0; i < iterations; ++i) {
                if (kivo::resolveCheckTime(&own) != own) {
                    wrongReturns.fetch_add(1);
                }
            }
        });
    }
    threads.emplace_back([&] {
        start.arrive_and_wait();
        for (int i = 0; i < iterations; ++i) {
            const int64_t seen = kivo::resolveCheckTime();
            if (std::find(std::begin(dates), std::end(dates), seen) == std::end(dates)) {
                unknownReads.fetch_add(1);
            }
        }
    });
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrongReturns.load(), 0);
    EXPECT_EQ(unknownReads.load(), 0);
}

// The three entry points called at once from several threads, half of them with a date one second
// after the PCK certificate's and the TCB signing certificate's notAfter, half with a date equal to
// it: every call must judge expiry by its own date.
TEST(RememberedCheckTime, ConcurrentEntryPointCallsJudgeExpiryByTheirOwnDate)
{
    constexpr int64_t notAfter = DEFAULT_CHECK_TIME + 30 * 86'400;
    CollateralSpec spec;
    spec.pki.pck.validity(DEFAULT_NOT_BEFORE, notAfter);
    spec.pki.tcbSigning.validity(DEFAULT_NOT_BEFORE, notAfter);
    const Collateral c = makeCollateral(spec);
    const CollateralCalls calls(c);

    struct Expectation {
        int64_t date;
        Status pck;
        Status signedDocuments;
    };
    const Expectation valid{notAfter, STATUS_OK, STATUS_OK};
    const Expectation expired{notAfter + 1, STATUS_PCK_CERT_CHAIN_EXPIRED, STATUS_SIGNING_CERT_CHAIN_EXPIRED};

    constexpr int threadCount = 6;
    constexpr int iterations = 20;
    std::atomic<int> wrongResults{0};
    std::latch start(threadCount);
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        const Expectation& expectation = t % 2 == 0 ? valid : expired;
        threads.emplace_back([&calls, &wrongResults, &start, &expectation] {
            start.arrive_and_wait();
            for (int i = 0; i < iterations; ++i) {
                const bool right = calls.call(EntryPoint::PckCertificate, &expectation.date) == expectation.pck &&
                                   calls.call(EntryPoint::TcbInfo, &expectation.date) == expectation.signedDocuments &&
                                   calls.call(EntryPoint::QeIdentity, &expectation.date) == expectation.signedDocuments;
                if (!right) {
                    wrongResults.fetch_add(1);
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrongResults.load(), 0);
}

} // namespace
