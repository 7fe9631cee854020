// The enclave heap: the region allocator on a test area (alignment, exhaustion, merging of free
// blocks, counters, refused releases) and the same allocator inside a running enclave.
#include "EnclaveTestSupport.h"

#include "runtime/RegionAllocator.h"
#include "runtime/Sanitizer.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <thread>
#include <vector>

namespace {

using namespace movra::zuv::testenclave;
using movra::zuv::runtime::RegionAllocator;

// Every block starts with a header of this size, and the pointer handed out lies just behind it.
// The sizes worked out in these tests take it as 16 bytes.
constexpr std::size_t HEADER = RegionAllocator::HEADER_SIZE;

// A test area of anonymous memory with an allocator over it.
class AllocatorTest : public testing::Test {
protected:
    // 1,048,576 bytes: small enough for the tests to fill, and large enough for several hundred
    // blocks of the sizes used.
    static constexpr std::size_t AREA_SIZE = 1 << 20;

    void SetUp() override
    {
        // mmap returns page-aligned memory, which meets the 16-byte alignment that attach asks
        // for.
        area_ = mmap(nullptr, AREA_SIZE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(area_, MAP_FAILED);
        // The allocator also writes its peak to peakMirror, which starts at 99 so that a test can
        // see it being overwritten.
        ASSERT_TRUE(heap.attach(area_, AREA_SIZE, &peakMirror));
    }
    void TearDown() override
    {
        // The allocator must let go of the area before it is unmapped: under AddressSanitizer,
        // detach lifts the poisoning, which would otherwise stay on addresses that a later mapping
        // may reuse.
        heap.detach();
        munmap(area_, AREA_SIZE);
    }

    std::uintptr_t base() const { return reinterpret_cast<std::uintptr_t>(area_); }
    static std::uintptr_t address(const void* pointer) { return reinterpret_cast<std::uintptr_t>(pointer); }

    RegionAllocator heap;
    std::uint64_t peakMirror = 99;

private:
    void* area_ = nullptr;
};

// The fixture's own heap plays no part here; a second allocator shows that a refused attach leaves
// nothing to allocate from.
TEST_F(AllocatorTest, AttachRefusesUnusableRegions)
{
    RegionAllocator other;
    alignas(16) static unsigned char buffer[256];
    EXPECT_FALSE(other.attach(nullptr, 4096));
    EXPECT_FALSE(other.attach(buffer + 8, 128));                                   // misaligned
    EXPECT_FALSE(other.attach(buffer, RegionAllocator::MINIMUM_REGION_SIZE - 16)); // too small
    EXPECT_EQ(other.allocate(16), nullptr);                                        // nothing attached
    other.release(nullptr);                                                        // ignored
}

// Covers sizes on both sides of the 16-byte rounding, a whole page, and zero.
TEST_F(AllocatorTest, AllocationsAreAlignedDistinctAndInsideTheArea)
{
    std::vector<std::pair<std::uintptr_t, std::size_t>> blocks;
    for (std::size_t size : {1u, 15u, 16u, 17u, 100u, 4096u, 0u, 3u}) {
        void* pointer = heap.allocate(size);
        ASSERT_NE(pointer, nullptr) << size;
        EXPECT_EQ(address(pointer) % 16, 0u);
        EXPECT_GE(address(pointer), base());
        EXPECT_LE(address(pointer) + size, base() + AREA_SIZE);
        std::memset(pointer, 0x5A, size);
        // A zero-size block is counted as one byte, so that two blocks at the same address would
        // show up as an overlap.
        blocks.emplace_back(address(pointer), std::max<std::size_t>(size, 1));
    }
    // Once the blocks are sorted by address, comparing each with the one before it is enough to
    // show that no two overlap.
    std::sort(blocks.begin(), blocks.end());
    for (std::size_t i = 1; i < blocks.size(); ++i) {
        EXPECT_LE(blocks[i - 1].first + blocks[i - 1].second, blocks[i].first);
    }
    for (const auto& block : blocks) {
        heap.release(reinterpret_cast<void*>(block.first));
    }
    EXPECT_EQ(heap.stats().inUseBytes, 0u);
}

TEST_F(AllocatorTest, ZeroSizeRequestsGiveUniqueReleasablePointers)
{
    void* first = heap.allocate(0);
    void* second = heap.allocate(0);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(heap.stats().liveAllocations, 2u);
    heap.release(first);
    heap.release(second);
    EXPECT_EQ(heap.stats().liveAllocations, 0u);
}

// The counters include headers and rounding. The two blocks take 128 and 32 bytes, so the peak is
// 160; after the first release 32 are in use, and the peak stays at 160 in the statistics and in
// the mirror.
TEST_F(AllocatorTest, CountersFollowAllocationsAndThePeakStays)
{
    void* a = heap.allocate(100); // block of 128 bytes: 112 rounded up plus the header
    void* b = heap.allocate(16);  // 32 bytes
    RegionAllocator::Stats stats = heap.stats();
    EXPECT_EQ(stats.capacity, AREA_SIZE);
    EXPECT_EQ(stats.inUseBytes, 128u + 32u);
    EXPECT_EQ(stats.liveAllocations, 2u);
    EXPECT_EQ(stats.peakBytes, 160u);
    EXPECT_EQ(peakMirror, 160u);
    heap.release(a);
    stats = heap.stats();
    EXPECT_EQ(stats.inUseBytes, 32u);
    EXPECT_EQ(stats.peakBytes, 160u);
    heap.release(b);
    EXPECT_EQ(heap.stats().inUseBytes, 0u);
    EXPECT_EQ(peakMirror, 160u);
}

// Near SIZE_MAX the added header would wrap: on 64 bits, SIZE_MAX - 8 plus 16 is 7, which would
// look like a tiny request. Such sizes must fail rather than return a block that is too small.
TEST_F(AllocatorTest, ExhaustionFailsAndReleasingMakesRoomAgain)
{
    EXPECT_EQ(heap.allocate(AREA_SIZE), nullptr); // the header does not fit as well
    EXPECT_EQ(heap.allocate(SIZE_MAX), nullptr);
    EXPECT_EQ(heap.allocate(SIZE_MAX - 8), nullptr);
    // The largest request that can succeed: with its header it fills the area exactly, so that not
    // even a zero-size request, which needs a header too, fits beside it.
    void* all = heap.allocate(AREA_SIZE - HEADER);
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(heap.allocate(0), nullptr);
    heap.release(all);
    EXPECT_NE(heap.allocate(AREA_SIZE - HEADER), nullptr);
}

// Three neighbouring blocks; the middle one freed last must merge with both sides, whatever the
// order, so that one block of the combined size fits where they were.
struct MergeOrder {
    const char* name;
    int order[3];
};

// All six orders of releasing three blocks, so that a block is freed with a free neighbour below
// it, above it, on both sides and on neither.
const MergeOrder MERGE_ORDERS[] = {
    {"LeftMiddleRight", {0, 1, 2}}, {"RightMiddleLeft", {2, 1, 0}}, {"LeftRightMiddle", {0, 2, 1}},
    {"MiddleLeftRight", {1, 0, 2}}, {"MiddleRightLeft", {1, 2, 0}}, {"RightLeftMiddle", {2, 0, 1}},
};

// Combines the fixture, with a fresh area for every order, and the parameter.
class AllocatorMerging : public AllocatorTest, public testing::WithParamInterface<MergeOrder> {};

TEST_P(AllocatorMerging, FreedNeighboursBecomeOneBlock)
{
    void* blocks[3];
    for (void*& block : blocks) {
        // 1000 is rounded up to 1008, and the header makes it 1024.
        block = heap.allocate(1000);
        ASSERT_NE(block, nullptr);
    }
    void* guard = heap.allocate(16); // keeps the three away from the top of the heap
    ASSERT_NE(guard, nullptr);
    for (int index : GetParam().order) {
        heap.release(blocks[index]);
    }
    // 3 blocks of 1024 bytes (header included): one allocation of 3072 - 16 fits exactly there.
    void* merged = heap.allocate(3 * 1024 - HEADER);
    // The address shows that the space was merged: had the three stayed separate, none could hold
    // 3056 bytes and the allocation would come from above the guard.
    EXPECT_EQ(merged, blocks[0]);
    heap.release(merged);
    heap.release(guard);
    EXPECT_EQ(heap.stats().inUseBytes, 0u);
}

INSTANTIATE_TEST_SUITE_P(Orders, AllocatorMerging, testing::ValuesIn(MERGE_ORDERS),
                         [](const testing::TestParamInfo<MergeOrder>& row) { return row.param.name; });

// The freed block takes 4112 bytes. The small allocation uses 80 of them, which leaves 4032, and
// the 1040 bytes of the next one fit there, so it must lie below the guard.
TEST_F(AllocatorTest, AFreedBlockIsReusedFirstAndSplit)
{
    void* big = heap.allocate(4096);
    void* guard = heap.allocate(16);
    heap.release(big);
    void* small = heap.allocate(64);
    EXPECT_EQ(small, big); // first fit takes the freed block
    void* rest = heap.allocate(1024);
    EXPECT_GT(address(rest), address(small));
    EXPECT_LT(address(rest), address(guard)); // from the split-off remainder
    heap.release(small);
    heap.release(rest);
    heap.release(guard);
}

// Random allocations and releases checked against a model: the map holds, for each live address,
// the size asked for and the byte the block was filled with. The fixed seed makes every run take
// the same steps.
TEST_F(AllocatorTest, ReleasingEverythingGivesTheWholeAreaBack)
{
    std::mt19937 random(7);
    std::map<std::uintptr_t, std::pair<std::size_t, unsigned char>> live;
    for (int round = 0; round < 5000; ++round) {
        // About one round in three releases a block, so the heap tends to fill up.
        if (!live.empty() && random() % 3 == 0) {
            auto victim = live.begin();
            std::advance(victim, static_cast<long>(random() % live.size()));
            const auto* bytes = reinterpret_cast<const unsigned char*>(victim->first);
            // The block must still hold its pattern throughout; a changed byte means that another
            // block or the allocator's own bookkeeping wrote into it.
            for (std::size_t i = 0; i < victim->second.first; ++i) {
                ASSERT_EQ(bytes[i], victim->second.second) << "block damaged";
            }
            heap.release(reinterpret_cast<void*>(victim->first));
            live.erase(victim);
            continue;
        }
        const std::size_t size = random() % 2000;
        void* pointer = heap.allocate(size);
        // A full heap is an expected outcome here; later releases make room again.
        if (pointer == nullptr) {
            continue;
        }
        const auto pattern = static_cast<unsigned char>(random());
        std::memset(pointer, pattern, size);
        const auto [where, inserted] = live.emplace(address(pointer), std::make_pair(size, pattern));
        // An address already in the map would mean that a live block was handed out twice.
        ASSERT_TRUE(inserted);
        // The map is ordered by address and its blocks are known to be disjoint, so only the
        // nearest block on each side can overlap the new one.
        if (where != live.begin()) {
            const auto below = std::prev(where);
            ASSERT_LE(below->first + below->second.first, where->first) << "blocks overlap";
        }
        const auto above = std::next(where);
        if (above != live.end()) {
            ASSERT_LE(where->first + size, above->first) << "blocks overlap";
        }
    }
    for (const auto& block : live) {
        heap.release(reinterpret_cast<void*>(block.first));
    }
    EXPECT_EQ(heap.stats().inUseBytes, 0u);
    EXPECT_EQ(heap.stats().liveAllocations, 0u);
    // The counters alone would not reveal fragments. One block of the full size, starting right
    // behind the first header, shows that the free space is in one piece again.
    void* all = heap.allocate(AREA_SIZE - HEADER);
    EXPECT_EQ(address(all), base() + HEADER);
    heap.release(all);
}

// Eight threads share one heap. Each fills its blocks with its own number, so a block given to two
// threads at once can show up as foreign bytes.
TEST_F(AllocatorTest, ThreadsAllocateConcurrently)
{
    constexpr int threads = 8;
    std::vector<std::thread> workers;
    // Each thread adds only to its own element, so the counts need no lock; they are read after
    // the joins.
    std::vector<int> damaged(threads, 0);
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([this, t, &damaged] {
            std::mt19937 random(static_cast<unsigned>(t));
            std::vector<std::pair<unsigned char*, std::size_t>> mine;
            for (int round = 0; round < 2000; ++round) {
                const std::size_t size = 1 + random() % 300;
                auto* pointer = static_cast<unsigned char*>(heap.allocate(size));
                if (pointer != nullptr) {
                    std::memset(pointer, t, size);
                    mine.emplace_back(pointer, size);
                }
                // Blocks are released from both ends of the list, the newest and the oldest, so
                // that releases do not simply undo the latest allocations.
                if (mine.size() > 20) {
                    for (std::size_t i = 0; i < mine.back().second; ++i) {
                        damaged[static_cast<std::size_t>(t)] += mine.back().first[i] != t;
                    }
                    heap.release(mine.back().first);
                    mine.pop_back();
                    heap.release(mine.front().first);
                    mine.erase(mine.begin());
                }
            }
            // Whatever is left is released before the thread ends; the zero bytes in use expected
            // below depend on it.
            for (const auto& block : mine) {
                heap.release(block.first);
            }
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    EXPECT_EQ(std::count(damaged.begin(), damaged.end(), 0), threads);
    EXPECT_EQ(heap.stats().inUseBytes, 0u);
}

// EXPECT_DEATH runs its statement in a child process, so the heap here stays intact and the test
// can go on to the next case. Three states of a released block are tried: free on its own, merged
// into a neighbour, and returned to the unused top, where the pointer no longer counts as part of
// the heap.
TEST_F(AllocatorTest, ReleasingAPointerTwiceEndsTheProcess)
{
    void* first = heap.allocate(64);
    void* second = heap.allocate(64);
    void* last = heap.allocate(64);
    heap.release(first);
    EXPECT_DEATH(heap.release(first), "double release");
    heap.release(second); // merged into the free block below it
    EXPECT_DEATH(heap.release(second), "double release");
    heap.release(last); // given back to the top of the heap
    EXPECT_DEATH(heap.release(last), "not in the heap");
}

TEST_F(AllocatorTest, ReleasingAStrayPointerEndsTheProcess)
{
    void* block = heap.allocate(64);
    int onTheStack = 0;
    EXPECT_DEATH(heap.release(&onTheStack), "not in the heap");
    // This address is aligned and lies within the heap, but inside a live block's content, so no
    // header of a live block precedes it.
    EXPECT_DEATH(heap.release(static_cast<char*>(block) + 16), "not a live block");
    // The release still works, because the two fatal attempts happened in child processes.
    heap.release(block);
}

#if defined(ZUV_ADDRESS_SANITIZER)
// Only the bytes asked for may be accessible. A request for 20 bytes is rounded up to 32, so the
// 12 bytes behind it are poisoned like the headers, and an overrun of a single byte is reported.
TEST_F(AllocatorTest, AddressSanitizerSeesOnlyTheBytesOfLiveAllocations)
{
    auto* block = static_cast<unsigned char*>(heap.allocate(20));
    auto* neighbour = static_cast<unsigned char*>(heap.allocate(64));
    // __asan_region_is_poisoned returns the first poisoned address of the range, or null when
    // there is none.
    EXPECT_EQ(__asan_region_is_poisoned(block, 20), nullptr) << "the bytes asked for are usable";
    EXPECT_TRUE(__asan_address_is_poisoned(block + 20)) << "the rounding tail";
    EXPECT_TRUE(__asan_address_is_poisoned(block - 1)) << "the block's header";
    EXPECT_TRUE(__asan_address_is_poisoned(neighbour - HEADER)) << "the next block's header";
    heap.release(block);
    EXPECT_TRUE(__asan_address_is_poisoned(block)) << "a released block";
    EXPECT_EQ(__asan_region_is_poisoned(neighbour, 64), nullptr);
    // This block lies above the neighbour and keeps it from being given back to the top of the
    // heap, so the neighbour becomes a free block and must stay poisoned to its last byte.
    void* last = heap.allocate(16);
    heap.release(neighbour);
    EXPECT_TRUE(__asan_address_is_poisoned(neighbour + 63)) << "released while another block lives";
    heap.release(last);
    // The first block's header is the start of the area, so this range covers the whole of it.
    EXPECT_EQ(__asan_region_is_poisoned(block - HEADER, AREA_SIZE), nullptr) << "an empty heap is not poisoned";

    ASSERT_NE(heap.allocate(100), nullptr); // live when the region is detached
    // Detaching with a live block must lift the poisoning as well, since the memory goes back to
    // its owner. TearDown detaches once more after this.
    heap.detach();
    EXPECT_EQ(__asan_region_is_poisoned(block - HEADER, AREA_SIZE), nullptr) << "detach lifts the poisoning";
}
#endif

// The enclave's own heap, through the test image's calls.
class EnclaveHeap : public testing::Test {
protected:
    // Every test loads an enclave of its own, so the counters start without traces of another
    // test.
    void SetUp() override
    {
        enclave_ = loadEnclave();
        ASSERT_TRUE(enclave_);
    }
    JarnEnclave* enclave() const { return enclave_.get(); }

    // Asks the enclave itself for its counters through a call, as a second source beside
    // memoryCounters. If the call fails, the failure is recorded and the returned counters are not
    // meaningful.
    MemoryStatsRecord trustedCounters() const
    {
        MemoryStatsRecord stats{};
        EXPECT_EQ(call(enclave(), CALL_MEMORY_STATS, stats), CALL_SUCCESS);
        return stats;
    }

private:
    EnclavePtr enclave_;
};

TEST_F(EnclaveHeap, AllocationsLieInsideTheRegionAndAreCounted)
{
    const Region region = regionOf(enclave());
    const MemoryCounters before = memoryCounters(enclave());
    // Loading the enclave must leave nothing allocated, or the exact sums below would not hold.
    EXPECT_EQ(before.inUseBytes, 0u);

    AllocationRecord allocation{5000, 0, 0, 0};
    ASSERT_EQ(call(enclave(), CALL_ALLOCATE, allocation), CALL_SUCCESS);
    EXPECT_EQ(allocation.aligned, 1u);
    EXPECT_EQ(allocation.inside, 1u);
    EXPECT_GE(allocation.pointer, region.base);
    EXPECT_LE(allocation.pointer + 5000, region.base + region.size);

    const MemoryCounters during = memoryCounters(enclave());
    // 5000 rounds up to 5008, the next multiple of 16, and the header adds 16, so 5024 bytes are
    // in use.
    EXPECT_EQ(during.inUseBytes, 5008u + 16u);
    EXPECT_EQ(during.liveAllocations, 1u);
    // Nothing larger was in use earlier, so the peak equals the present use.
    EXPECT_EQ(during.peakBytes, during.inUseBytes);
    const MemoryStatsRecord trusted = trustedCounters();
    // Both sources must agree while the block is live.
    EXPECT_EQ(trusted.inUseBytes, during.inUseBytes);
    EXPECT_EQ(trusted.peakBytes, during.peakBytes);
    EXPECT_EQ(trusted.regionSize, region.size);

    // The record filled by the allocating call is handed back as it is, since it carries the
    // pointer to free.
    ASSERT_EQ(call(enclave(), CALL_FREE, allocation), CALL_SUCCESS);
    const MemoryCounters after = memoryCounters(enclave());
    EXPECT_EQ(after.inUseBytes, 0u);
    EXPECT_EQ(after.liveAllocations, 0u);
    EXPECT_EQ(after.peakBytes, during.peakBytes);
}

TEST_F(EnclaveHeap, ZeroSizeAllocationWorks)
{
    AllocationRecord allocation{0, 0, 0, 0};
    ASSERT_EQ(call(enclave(), CALL_ALLOCATE, allocation), CALL_SUCCESS);
    EXPECT_NE(allocation.pointer, 0u);
    EXPECT_EQ(allocation.inside, 1u);
    ASSERT_EQ(call(enclave(), CALL_FREE, allocation), CALL_SUCCESS);
    EXPECT_EQ(memoryCounters(enclave()).liveAllocations, 0u);
}

TEST_F(EnclaveHeap, RequestsLargerThanTheRegionFail)
{
    const Region region = regionOf(enclave());
    // The region's full size cannot fit because the block needs a header too, and the largest
    // 64-bit value would wrap when rounded up.
    for (std::uint64_t size : {std::uint64_t{region.size}, std::uint64_t{region.size} + 1, UINT64_MAX}) {
        // The other fields start at 1, so the pointer reads 0 only if the failed call wrote it.
        AllocationRecord allocation{size, 1, 1, 1};
        EXPECT_EQ(call(enclave(), CALL_ALLOCATE, allocation), CALL_ERROR_OUT_OF_MEMORY) << size;
        EXPECT_EQ(allocation.pointer, 0u);
    }
    EXPECT_EQ(memoryCounters(enclave()).liveAllocations, 0u);
}

TEST_F(EnclaveHeap, StressLeavesNothingAllocated)
{
    StressRecord stress{12345, 3000, 99, 0};
    ASSERT_EQ(call(enclave(), CALL_HEAP_STRESS, stress), CALL_SUCCESS);
    EXPECT_EQ(stress.failures, 0u);
    const MemoryCounters counters = memoryCounters(enclave());
    // Nothing may remain in use, while a peak above zero shows that the stress run did allocate.
    EXPECT_EQ(counters.inUseBytes, 0u);
    EXPECT_GT(counters.peakBytes, 0u);
#if defined(ZUV_ADDRESS_SANITIZER)
    // Between calls the host may look at the region (to see that a call left it alone).
    const Region region = regionOf(enclave());
    // Checked up to the peak, the most that was in use at one time.
    EXPECT_EQ(__asan_region_is_poisoned(reinterpret_cast<void*>(region.base), counters.peakBytes), nullptr);
#endif
}

} // namespace
