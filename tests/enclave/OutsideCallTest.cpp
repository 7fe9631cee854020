// The five outside calls (processor identification and the thread events) and the refusal of
// nested calls: a thread that is inside an outside call cannot enter the enclave again.
#include "EnclaveTestSupport.h"

#include "HostTesting.h"
#include "runtime/RuntimeAbi.h"

#include <gtest/gtest.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include <thread>
#include <vector>

namespace {

using namespace movra::zuv::testenclave;
namespace hooks = movra::zuv::host::testing;

class OutsideCalls : public testing::Test {
protected:
    void SetUp() override
    {
        enclave_ = loadEnclave();
        ASSERT_TRUE(enclave_);
    }
    JarnEnclave* enclave() const { return enclave_.get(); }

    // Folds the status of the call and the record's ok flag into one value. Success needs both;
    // anything else becomes CALL_ERROR_UNEXPECTED, so the original status is lost. The record is
    // local, so several threads can use this at once.
    std::uint32_t event(TestCall index, std::uint32_t slot, std::uint32_t otherSlot = 0, std::uint32_t mask = 0) const
    {
        EventRecord record{slot, otherSlot, mask, 0};
        const std::uint32_t status = call(enclave(), index, record);
        return status == CALL_SUCCESS && record.ok == 1 ? CALL_SUCCESS : CALL_ERROR_UNEXPECTED;
    }

private:
    EnclavePtr enclave_;
};

TEST_F(OutsideCalls, ProcessorIdentificationComesFromTheHost)
{
#if defined(__x86_64__) || defined(__i386__)
    // Only the first pair names its type; the braces after it take the type from there.
    for (const auto& [leaf, subleaf] : {std::pair{0u, 0u}, {1u, 0u}, {7u, 0u}}) {
        CpuidRecord record{leaf, subleaf, {0, 0, 0, 0}, 0};
        ASSERT_EQ(call(enclave(), CALL_CPUID, record), CALL_SUCCESS);
        ASSERT_EQ(record.ok, 1u);
        unsigned int eax = 0;
        unsigned int ebx = 0;
        unsigned int ecx = 0;
        unsigned int edx = 0;
        // Runs the same instruction directly on the host to get the values to compare with.
        __cpuid_count(leaf, subleaf, eax, ebx, ecx, edx);
        EXPECT_EQ(record.registers[0], eax) << "leaf " << leaf;
        // The host and the enclave call may run on different cores, so for leaf 1 only eax is
        // compared.
        if (leaf != 1) { // leaf 1 carries the number of the core that ran it
            EXPECT_EQ(record.registers[1], ebx) << "leaf " << leaf;
            EXPECT_EQ(record.registers[2], ecx) << "leaf " << leaf;
            EXPECT_EQ(record.registers[3], edx) << "leaf " << leaf;
        }
    }
#else
    GTEST_SKIP() << "no processor identification instruction on this machine";
#endif
}

TEST_F(OutsideCalls, AWakeBeforeTheWaitIsKept)
{
    // Wake and wait run on the same thread, so a lost wake would leave the wait below with nobody
    // to end it.
    ASSERT_EQ(event(CALL_WAKE, 0), CALL_SUCCESS);
    EXPECT_EQ(event(CALL_WAIT, 0), CALL_SUCCESS); // returns at once
}

TEST_F(OutsideCalls, AWaitingThreadIsWokenByAnother)
{
    // Starts as an error, so the check fails if the thread never stores a result.
    std::uint32_t waited = CALL_ERROR_INVALID_PARAMETER;
    std::thread waiter([&] { waited = event(CALL_WAIT, 1); });
    // May run before or after the waiter goes to sleep. Both orders work, because an early wake is
    // kept.
    EXPECT_EQ(event(CALL_WAKE, 1), CALL_SUCCESS);
    waiter.join();
    EXPECT_EQ(waited, CALL_SUCCESS);
}

TEST_F(OutsideCalls, WakeAndWaitHandsControlBackAndForth)
{
    constexpr int rounds = 200;
    std::uint32_t failures = 0;
    // In each round the partner wakes slot 3 and sleeps on slot 2, while the main thread sleeps on
    // 3 and then wakes 2. Neither can start its next round before the other has answered, and both
    // must run the same number of rounds or one would wait forever.
    std::thread partner([&] {
        for (int round = 0; round < rounds; ++round) {
            failures += event(CALL_WAKE_AND_WAIT, 3, 2) != CALL_SUCCESS; // wake 3, wait for 2
        }
    });
    for (int round = 0; round < rounds; ++round) {
        failures += event(CALL_WAIT, 3) != CALL_SUCCESS;
        failures += event(CALL_WAKE, 2) != CALL_SUCCESS;
    }
    partner.join();
    EXPECT_EQ(failures, 0u);
}

TEST_F(OutsideCalls, WakeManyWakesEveryNamedWaiter)
{
    std::vector<std::thread> waiters;
    std::vector<std::uint32_t> results(4, CALL_ERROR_INVALID_PARAMETER);
    for (std::uint32_t i = 0; i < 4; ++i) {
        // i is captured by value since the loop goes on changing it. Each thread writes only its
        // own element of results.
        waiters.emplace_back([this, i, &results] { results[i] = event(CALL_WAIT, 4 + i); });
    }
    // Bit n of the mask names slot n: 0xF0 has bits 4 to 7 set, which are the slots 4 + i of the
    // waiters. Slots whose thread is not waiting yet keep the wake.
    EXPECT_EQ(event(CALL_WAKE_MANY, 0, 0, 0xF0), CALL_SUCCESS);
    for (std::thread& waiter : waiters) {
        waiter.join();
    }
    EXPECT_EQ(results, std::vector<std::uint32_t>(4, CALL_SUCCESS));
    EXPECT_EQ(event(CALL_WAKE_MANY, 0, 0, 0), CALL_SUCCESS); // naming nobody is fine
}

// What a host does on the thread of an outside call: try to enter the same enclave, read its
// memory counters, and enter another enclave.
struct NestedAttempt {
    JarnEnclave* same = nullptr;
    JarnEnclave* other = nullptr;
    int outsideCalls = 0;
    // 99 in this and the status fields means that no attempt has been recorded.
    std::uint32_t lastIndex = 99;
    std::uint32_t sameStatus = 99;
    std::uint32_t countersStatus = 99;
    std::uint32_t otherStatus = 99;
};

// Runs on the thread that is making the outside call, before that call returns into the enclave.
// Each run overwrites the index and the statuses, so they describe the latest outside call; only
// the count adds up.
void tryNestedCalls(void* context, std::uint32_t index)
{
    auto* attempt = static_cast<NestedAttempt*>(context);
    ++attempt->outsideCalls;
    attempt->lastIndex = index;
    PingRecord ping{5, 0, 0, 0};
    attempt->sameStatus = jarnEnclaveCall(attempt->same, CALL_PING, &ping);
    // The record is in host memory, where the query normally succeeds, so a refusal is due to the
    // nesting alone.
    ZuvRuntimeMemoryStats stats{};
    attempt->countersStatus = jarnEnclaveCall(attempt->same, ZUV_RUNTIME_CALL_MEMORY_STATS, &stats);
    if (attempt->other != nullptr) {
        attempt->otherStatus = jarnEnclaveCall(attempt->other, CALL_PING, &ping);
    }
}

TEST_F(OutsideCalls, ANestedCallIntoTheSameEnclaveIsRefused)
{
    const EnclavePtr other = loadEnclave();
    ASSERT_TRUE(other);
    NestedAttempt attempt;
    attempt.same = enclave();
    attempt.other = other.get();
    // The observer gets a pointer to a local variable, so it must be removed before attempt goes
    // out of scope.
    hooks::setOutsideCallObserver(enclave(), &tryNestedCalls, &attempt);

    CpuidRecord record{0, 0, {0, 0, 0, 0}, 0};
    const std::uint32_t status = call(enclave(), CALL_CPUID, record);
    hooks::setOutsideCallObserver(enclave(), nullptr, nullptr);

    EXPECT_EQ(status, CALL_SUCCESS);
    // One processor identification request leaves the enclave exactly once.
    EXPECT_EQ(attempt.outsideCalls, 1);
    EXPECT_EQ(attempt.lastIndex, ZUV_OUTSIDE_CALL_CPUID);
    EXPECT_EQ(attempt.sameStatus, CALL_ERROR_NESTED_CALL_REFUSED);
    EXPECT_EQ(attempt.countersStatus, CALL_ERROR_NESTED_CALL_REFUSED);
    EXPECT_EQ(attempt.otherStatus, CALL_SUCCESS) << "another enclave may be entered";

    // The refused attempts must not leave the thread marked as still being inside.
    PingRecord ping{1, 0, 0, 0};
    EXPECT_EQ(call(enclave(), CALL_PING, ping), CALL_SUCCESS) << "the thread may enter again afterwards";
}

TEST_F(OutsideCalls, ANestedCallFromAWaitIsRefusedToo)
{
    NestedAttempt attempt;
    // other stays null, so the observer skips the call into a second enclave.
    attempt.same = enclave();
    hooks::setOutsideCallObserver(enclave(), &tryNestedCalls, &attempt);
    // The wake comes first so that the wait below, on the same thread, finds it kept and returns.
    // Both make an outside call and so run the observer.
    ASSERT_EQ(event(CALL_WAKE, 9), CALL_SUCCESS);
    EXPECT_EQ(attempt.sameStatus, CALL_ERROR_NESTED_CALL_REFUSED);
    EXPECT_EQ(attempt.lastIndex, ZUV_OUTSIDE_CALL_WAKE);
    ASSERT_EQ(event(CALL_WAIT, 9), CALL_SUCCESS);
    // The change from the wake index to the wait index shows that the observer ran again, so the
    // status checked next is not left over from the wake.
    EXPECT_EQ(attempt.lastIndex, ZUV_OUTSIDE_CALL_WAIT);
    EXPECT_EQ(attempt.sameStatus, CALL_ERROR_NESTED_CALL_REFUSED);
    hooks::setOutsideCallObserver(enclave(), nullptr, nullptr);
}

} // namespace
