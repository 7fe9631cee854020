// Every call returns the enclave heap it took: after many calls of each kind, successful and failing,
// no byte and no allocation of enclave memory is left in use, and the peak stays what one call needs.
#include "runtime/RuntimeAbi.h"
#include "testpki/harness/EnclaveHarness.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using namespace movra::zuv::enclavetest;
using namespace movra::zuv::testpki;

// Runs of each kind after its first one, enough for a small leak per call to show as a growing
// total.
constexpr int ROUNDS = 40;

// Asks the enclave's runtime through the normal call interface. It uses EXPECT because ASSERT does
// not compile in a function that returns a value; after a failed call the zeroed stats are
// returned, so the recorded failure is what counts.
ZuvRuntimeMemoryStats memoryStats()
{
    ZuvRuntimeMemoryStats stats{};
    EXPECT_EQ(jarnEnclaveCall(verificationEnclave(), ZUV_RUNTIME_CALL_MEMORY_STATS, &stats), CALL_SUCCESS);
    return stats;
}

// Fills nonce and target and leaves the other bytes zero. The reserved bytes of the target must be
// zero, or the report would be refused and the call would fail.
VerifierReportInfo reportRequest()
{
    VerifierReportInfo info{};
    std::fill(std::begin(info.nonce), std::end(info.nonce), uint8_t{0x5E});
    const auto target = targetInfoFor(0x42);
    std::copy(target.begin(), target.end(), info.targetInfo);
    return info;
}

// One way to call the enclave. The call checks its own result, so the loop needs to look only at
// the memory.
struct CallKind {
    const char* name;
    std::function<void()> call;
};

class HeapReturn : public ::testing::Test {
protected:
    // Built on first use and then shared by all kinds, so the cost of making a PKI is paid once.
    static const Collateral& collateral()
    {
        static const Collateral made = collateralUnderTrustedRoot();
        return made;
    }
};

TEST_F(HeapReturn, EveryKindOfCallLeavesNothingInUse)
{
    Collateral revoked = collateralUnderTrustedRoot([] {
        CollateralSpec spec;
        spec.revokePck = true;
        return spec;
    }());
    Collateral brokenTcbInfo = collateral();
    // Breaks off in the middle of an object, so the parser fails after it has started. This is the
    // path on which partly built data has to be released.
    brokenTcbInfo.tcbInfo = "{\"tcbInfo\":";
    const Bytes quote = collateral().quote;

    const CallKind kinds[] = {
        {"verify", [&] { EXPECT_EQ(verifyCollateral(collateral()).result, JARN_SUCCESS); }},
        {"verify with supplemental data and report",
         [&] {
             EXPECT_EQ(verifyCollateral(collateral(), DEFAULT_CHECK_TIME, true, reportRequest()).result, JARN_SUCCESS);
         }},
        {"verify of expired collateral",
         [&] {
             EXPECT_EQ(verifyCollateral(collateral(), DEFAULT_DOCUMENT_NEXT_UPDATE + 86'400).result, JARN_SUCCESS);
         }},
        {"verify of a revoked PCK certificate",
         [&] { EXPECT_NE(verifyCollateral(revoked, DEFAULT_CHECK_TIME, true).result, JARN_SUCCESS); }},
        {"verify of an unreadable TCB information document",
         [&] { EXPECT_NE(verifyCollateral(brokenTcbInfo).result, JARN_SUCCESS); }},
        {"FMSPC and CA type",
         [&] {
             // Exactly the sizes that the call needs, 6 bytes and 10 characters, and so the
             // smallest buffers it accepts.
             uint8_t fmspc[6] = {};
             char caType[10] = {};
             FmspcCaCallArgs args{};
             args.quote = quote.data();
             args.quoteSize = static_cast<uint32_t>(quote.size());
             args.fmspc = fmspc;
             args.fmspcSize = sizeof(fmspc);
             args.caType = caType;
             args.caTypeSize = sizeof(caType);
             EXPECT_EQ(jarnEnclaveCall(verificationEnclave(), JARN_CALL_EXTRACT_FMSPC_AND_CA, &args), CALL_SUCCESS);
             EXPECT_EQ(args.result, JARN_SUCCESS);
         }},
        {"supplemental data size",
         [&] {
             uint32_t size = 0;
             SupplementalSizeCallArgs args{};
             args.size = &size;
             EXPECT_EQ(jarnEnclaveCall(verificationEnclave(), JARN_CALL_GET_SUPPLEMENTAL_DATA_SIZE, &args),
                       CALL_SUCCESS);
             EXPECT_EQ(size, JARN_SUPPLEMENTAL_DATA_SIZE);
         }},
    };

    for (const CallKind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        // The first run sets the reference for the peak. Whatever the enclave sets up once would
        // also show here as memory in use, and the test allows none.
        kind.call();
        const ZuvRuntimeMemoryStats afterFirst = memoryStats();
        EXPECT_EQ(afterFirst.inUseBytes, 0u);
        EXPECT_EQ(afterFirst.liveAllocations, 0u);
        // The memory is read after every round and not just at the end, so the failing round is
        // known.
        for (int round = 0; round < ROUNDS; ++round) {
            kind.call();
            const ZuvRuntimeMemoryStats after = memoryStats();
            // ASSERT ends the test at the first leak, since all later readings would contain the
            // same bytes again.
            ASSERT_EQ(after.inUseBytes, 0u) << "round " << round;
            ASSERT_EQ(after.liveAllocations, 0u) << "round " << round;
        }
        // Bounded: repeating a call never raises the peak that its first run set.
        EXPECT_EQ(memoryStats().peakBytes, afterFirst.peakBytes);
    }
}

} // namespace
