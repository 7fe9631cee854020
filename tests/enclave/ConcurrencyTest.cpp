// Host threads calling into enclaves at the same time, and enclaves made and unmade at the same
// time.
#include "EnclaveTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using namespace movra::zuv::testenclave;

constexpr int THREADS = 8;

TEST(Concurrency, ThreadsShareOneEnclaveHeap)
{
    const EnclavePtr enclave = loadEnclave();
    ASSERT_TRUE(enclave);
    std::vector<std::thread> threads;
    // Sized before the first thread starts and not resized afterwards, so each thread can write
    // its own element without a lock.
    std::vector<StressRecord> results(THREADS);
    for (int t = 0; t < THREADS; ++t) {
        // t is captured by value because the loop changes it while threads run. Everything else is
        // captured by reference and outlives them, since they are joined below.
        threads.emplace_back([&, t] {
            results[static_cast<std::size_t>(t)] = StressRecord{static_cast<std::uint32_t>(t + 1), 1500, 99, 0};
            if (call(enclave.get(), CALL_HEAP_STRESS, results[static_cast<std::size_t>(t)]) != CALL_SUCCESS) {
                // A call that fails may leave failures at 0, so a nonzero mark makes the check
                // after the join see it.
                results[static_cast<std::size_t>(t)].failures = 1000;
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int t = 0; t < THREADS; ++t) {
        EXPECT_EQ(results[static_cast<std::size_t>(t)].failures, 0u) << "thread " << t;
    }
    // Read only after the joins: while a thread still held a block, the zeros expected below would
    // not be reliable.
    const MemoryCounters counters = memoryCounters(enclave.get());
    EXPECT_EQ(counters.inUseBytes, 0u);
    EXPECT_EQ(counters.liveAllocations, 0u);
}

TEST(Concurrency, CallsFromManyThreadsAllArrive)
{
    const EnclavePtr enclave = loadEnclave();
    ASSERT_TRUE(enclave);
    constexpr int callsPerThread = 500;
    std::atomic<int> wrongAnswers{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < callsPerThread; ++i) {
                // Gives each call its own value, 0 to 3999. Call 10 of thread 2 sends 1010 and
                // must get 3031.
                PingRecord ping{static_cast<std::uint64_t>(t * callsPerThread + i), 0, 0, 0};
                CounterRecord counter{};
                if (call(enclave.get(), CALL_PING, ping) != CALL_SUCCESS || ping.answer != ping.value * 3 + 1 ||
                    call(enclave.get(), CALL_COUNTER, counter) != CALL_SUCCESS) {
                    ++wrongAnswers;
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrongAnswers.load(), 0);
    CounterRecord counter{};
    ASSERT_EQ(call(enclave.get(), CALL_COUNTER, counter), CALL_SUCCESS);
    // 8 * 500 = 4000 calls from the threads, plus the reading call just made, which counts itself:
    // 4001.
    EXPECT_EQ(counter.count, static_cast<std::uint64_t>(THREADS * callsPerThread + 1));
}

TEST(Concurrency, EnclavesAreMadeAndUnmadeInParallel)
{
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int round = 0; round < 5; ++round) {
                JarnEnclave* enclave = nullptr;
                if (jarnEnclaveCreate(TEST_IMAGE, &enclave) != JARN_HOST_SUCCESS) {
                    ++failures;
                    // No enclave was made, so there is nothing to call or destroy in this round.
                    continue;
                }
                CounterRecord counter{};
                // A fresh copy has counted only this call. A higher count would mean state shared
                // with another enclave.
                if (call(enclave, CALL_COUNTER, counter) != CALL_SUCCESS || counter.count != 1) {
                    ++failures;
                }
                jarnEnclaveDestroy(enclave);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(imageCopyMappings(), 0u);
}

} // namespace
