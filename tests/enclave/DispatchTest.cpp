// Dispatch by call index: the image's table, unknown indices, null entries, exceptions, and the
// runtime's own memory counters query.
#include "EnclaveTestSupport.h"

#include "runtime/RuntimeAbi.h"

#include <gtest/gtest.h>

namespace {

using namespace movra::zuv::testenclave;

// Loads a new enclave for each test, so call counts and heap use start afresh.
class Dispatch : public testing::Test {
protected:
    void SetUp() override
    {
        enclave_ = loadEnclave();
        // A fatal failure in SetUp keeps the test body from running, so the tests use enclave()
        // without a null check.
        ASSERT_TRUE(enclave_);
    }
    JarnEnclave* enclave() const { return enclave_.get(); }

private:
    EnclavePtr enclave_;
};

TEST_F(Dispatch, EachIndexReachesItsEntry)
{
    PingRecord ping{7, 0, 0, 0};
    ASSERT_EQ(call(enclave(), CALL_PING, ping), CALL_SUCCESS);
    // 7 * 3 + 1 = 22.
    EXPECT_EQ(ping.answer, 22u);
    CounterRecord counter{};
    ASSERT_EQ(call(enclave(), CALL_COUNTER, counter), CALL_SUCCESS);
    // The ping before it does not count; only calls to the counter entry do.
    EXPECT_EQ(counter.count, 1u);
}

struct RefusedIndex {
    // Becomes the last part of the test's name, so it must be unique and hold only characters that
    // GoogleTest allows there.
    const char* name;
    std::uint32_t index;
};

const RefusedIndex REFUSED_INDICES[] = {
    {"JustPastTheTable", CALL_COUNT},
    {"FarPastTheTable", 1000},
    {"LastBeforeReserved", ZUV_RUNTIME_CALL_FIRST_RESERVED - 1},
    {"UnusedReserved", ZUV_RUNTIME_CALL_MEMORY_STATS + 1},
    {"Largest", 0xFFFFFFFFu},
    {"NullEntryOfTheTable", CALL_NULL_ENTRY},
};

// Takes SetUp from Dispatch, so each row runs against its own enclave.
class DispatchRefuses : public Dispatch, public testing::WithParamInterface<RefusedIndex> {};

TEST_P(DispatchRefuses, IndicesWithoutAnEntry)
{
    PingRecord ping{1, 0, 0, 0};
    // Calls the host function directly because call() takes a TestCall, while the rows hold plain
    // numbers.
    EXPECT_EQ(jarnEnclaveCall(enclave(), GetParam().index, &ping), CALL_ERROR_INVALID_PARAMETER);
    // A ping with value 1 would have written 4, so the 0 shows that the record was left alone.
    EXPECT_EQ(ping.answer, 0u);
}

INSTANTIATE_TEST_SUITE_P(Indices, DispatchRefuses, testing::ValuesIn(REFUSED_INDICES),
                         [](const testing::TestParamInfo<RefusedIndex>& row) { return row.param.name; });

TEST_F(Dispatch, AnExceptionFromAnEntryBecomesUnexpected)
{
    // call() passes the address of a record and so cannot pass null, hence the direct call.
    EXPECT_EQ(jarnEnclaveCall(enclave(), CALL_THROW, nullptr), CALL_ERROR_UNEXPECTED);
    // The exception must not leave the enclave unusable, so an ordinary call follows.
    PingRecord ping{2, 0, 0, 0};
    EXPECT_EQ(call(enclave(), CALL_PING, ping), CALL_SUCCESS);
}

TEST_F(Dispatch, TheRecordAddressReachesTheEntryUnchanged)
{
    // The test image's entries refuse a null record and a record inside the enclave, as bridges do.
    EXPECT_EQ(jarnEnclaveCall(enclave(), CALL_PING, nullptr), CALL_ERROR_INVALID_PARAMETER);

    // Reserves room for a whole record on the enclave's heap. The address comes back as an integer
    // in allocation.pointer, so the refusal below is due to where the record lies, not to a null
    // or short one.
    AllocationRecord allocation{sizeof(PingRecord), 0, 0, 0};
    ASSERT_EQ(call(enclave(), CALL_ALLOCATE, allocation), CALL_SUCCESS);
    auto* inside = reinterpret_cast<void*>(static_cast<std::uintptr_t>(allocation.pointer));
    EXPECT_EQ(jarnEnclaveCall(enclave(), CALL_PING, inside), CALL_ERROR_INVALID_PARAMETER);
    // The same record still holds the pointer, which is how the entry knows what to free.
    ASSERT_EQ(call(enclave(), CALL_FREE, allocation), CALL_SUCCESS);
}

TEST_F(Dispatch, NullEnclaveIsRefused)
{
    PingRecord ping{};
    EXPECT_EQ(jarnEnclaveCall(nullptr, CALL_PING, &ping), CALL_ERROR_INVALID_PARAMETER);
}

TEST_F(Dispatch, MemoryCountersQueryNeedsARecordOutsideTheEnclave)
{
    EXPECT_EQ(jarnEnclaveCall(enclave(), ZUV_RUNTIME_CALL_MEMORY_STATS, nullptr), CALL_ERROR_INVALID_PARAMETER);

    AllocationRecord allocation{sizeof(ZuvRuntimeMemoryStats), 0, 0, 0};
    ASSERT_EQ(call(enclave(), CALL_ALLOCATE, allocation), CALL_SUCCESS);
    auto* inside = reinterpret_cast<void*>(static_cast<std::uintptr_t>(allocation.pointer));
    EXPECT_EQ(jarnEnclaveCall(enclave(), ZUV_RUNTIME_CALL_MEMORY_STATS, inside), CALL_ERROR_INVALID_PARAMETER);
    ASSERT_EQ(call(enclave(), CALL_FREE, allocation), CALL_SUCCESS);

    // Here the record is on the host's stack, so the query succeeds. The zero for live allocations
    // depends on the free just above.
    const MemoryCounters counters = memoryCounters(enclave());
    EXPECT_EQ(counters.regionSize, ZUV_TEST_REGION_SIZE);
    EXPECT_EQ(counters.liveAllocations, 0u);
}

} // namespace
