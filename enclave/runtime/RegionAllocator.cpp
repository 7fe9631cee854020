/*
 * Manages the region as blocks that fill [base_, top_) without gaps. allocate reuses the first
 * listed free block that is large enough, splitting it when the rest can stand alone, and
 * otherwise raises top_. release validates the header, then lowers top_ or merges the block with
 * its free neighbours. A header's size leads to the block above and its previousSize to the block
 * below, so moving a boundary means updating both sides. The private methods expect mutex_ to be
 * held by their caller.
 */
#include "runtime/RegionAllocator.h"

#include "runtime/Sanitizer.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace movra::zuv::runtime {
namespace {

// Block header, 16 bytes: 0 u64 size and flags | 8 u64 size of the block below (0 for the first).
// Flags, in the low 4 bits of the size: bit 0 in use; bits 1 and 3 always set (a header tag).
struct BlockHeader {
    std::uint64_t sizeAndFlags;
    std::uint64_t previousSize;
};

// The free-list links, in the first 16 payload bytes of a free block.
struct FreeLinks {
    std::uintptr_t next;
    std::uintptr_t previous;
};

constexpr std::uint64_t FLAG_MASK = 0xF;
constexpr std::uint64_t FLAG_IN_USE = 0x1;
// The tag covers bits 1 to 3, so bit 2 must be clear as well. A live 48-byte block stores 0x30 |
// 0xA | 0x1 = 0x3B, and the same block stores 0x3A once free.
constexpr std::uint64_t TAG_MASK = 0xE;
constexpr std::uint64_t HEADER_TAG = 0xA;

[[noreturn]] void heapCorrupted(const char* what) noexcept
{
    std::fprintf(stderr, "enclave heap: %s\n", what);
    std::abort();
}

// Headers and free-list links lie in memory the allocator itself poisons, so the functions that
// touch them carry ZUV_NO_SANITIZE_ADDRESS.
ZUV_NO_SANITIZE_ADDRESS BlockHeader* headerOf(std::uintptr_t block) noexcept
{
    return reinterpret_cast<BlockHeader*>(block);
}

ZUV_NO_SANITIZE_ADDRESS FreeLinks* linksOf(std::uintptr_t block) noexcept
{
    return reinterpret_cast<FreeLinks*>(block + RegionAllocator::HEADER_SIZE);
}

ZUV_NO_SANITIZE_ADDRESS std::size_t blockSize(std::uintptr_t block) noexcept
{
    return static_cast<std::size_t>(headerOf(block)->sizeAndFlags & ~FLAG_MASK);
}

ZUV_NO_SANITIZE_ADDRESS std::size_t previousSize(std::uintptr_t block) noexcept
{
    return static_cast<std::size_t>(headerOf(block)->previousSize);
}

ZUV_NO_SANITIZE_ADDRESS bool isInUse(std::uintptr_t block) noexcept
{
    return (headerOf(block)->sizeAndFlags & FLAG_IN_USE) != 0;
}

ZUV_NO_SANITIZE_ADDRESS bool hasHeaderTag(std::uintptr_t block) noexcept
{
    return (headerOf(block)->sizeAndFlags & TAG_MASK) == HEADER_TAG;
}

ZUV_NO_SANITIZE_ADDRESS void writeHeader(std::uintptr_t block, std::size_t size, bool inUse,
                                         std::size_t sizeBelow) noexcept
{
    BlockHeader* header = headerOf(block);
    header->sizeAndFlags = static_cast<std::uint64_t>(size) | HEADER_TAG | (inUse ? FLAG_IN_USE : 0);
    header->previousSize = static_cast<std::uint64_t>(sizeBelow);
}

ZUV_NO_SANITIZE_ADDRESS void setPreviousSize(std::uintptr_t block, std::size_t sizeBelow) noexcept
{
    headerOf(block)->previousSize = static_cast<std::uint64_t>(sizeBelow);
}

const void* asPointer(std::uintptr_t address) noexcept
{
    return reinterpret_cast<const void*>(address);
}

} // namespace

ZUV_NO_SANITIZE_ADDRESS bool RegionAllocator::attach(void* base, std::size_t size, std::uint64_t* peakMirror) noexcept
{
    const auto start = reinterpret_cast<std::uintptr_t>(base);
    // The last test keeps start + size from wrapping, which the end_ computation relies on.
    if (base == nullptr || start % ALIGNMENT != 0 || size < MINIMUM_REGION_SIZE || start > UINTPTR_MAX - size) {
        return false;
    }
    std::lock_guard lock(mutex_);
    // Lift the old region's poisoning before base_ and highWater_ are overwritten, as they are the
    // only record of how far it reaches.
    if (base_ != 0) {
        unpoisonMemory(asPointer(base_), highWater_ - base_);
    }
    base_ = start;
    end_ = start + (size & ~(ALIGNMENT - 1));
    top_ = start;
    topPreviousSize_ = 0;
    highWater_ = start;
    freeList_ = 0;
    peakMirror_ = peakMirror;
    inUseBytes_ = 0;
    peakBytes_ = 0;
    liveAllocations_ = 0;
    if (peakMirror_ != nullptr) {
        std::atomic_ref<std::uint64_t>(*peakMirror_).store(0, std::memory_order_relaxed);
    }
    return true;
}

void RegionAllocator::detach() noexcept
{
    std::lock_guard lock(mutex_);
    if (base_ != 0) {
        unpoisonMemory(asPointer(base_), highWater_ - base_);
    }
    // With base_ at 0, allocate returns null, and releasing a block from the forgotten region ends
    // the process.
    base_ = end_ = top_ = topPreviousSize_ = highWater_ = freeList_ = 0;
    peakMirror_ = nullptr;
    inUseBytes_ = peakBytes_ = liveAllocations_ = 0;
}

ZUV_NO_SANITIZE_ADDRESS void* RegionAllocator::allocate(std::size_t size) noexcept
{
    // Keeps the rounding and the added header below from overflowing.
    if (size > SIZE_MAX - (HEADER_SIZE + ALIGNMENT)) {
        return nullptr;
    }
    // A request of 20 becomes 32 + 16 = 48. A request of 0 gives 16 and is raised to 32, since
    // every block needs room for the free-list links once it is released.
    std::size_t needed = ((size + ALIGNMENT - 1) & ~(ALIGNMENT - 1)) + HEADER_SIZE;
    if (needed < MINIMUM_BLOCK_SIZE) {
        needed = MINIMUM_BLOCK_SIZE;
    }

    std::lock_guard lock(mutex_);
    if (base_ == 0) {
        return nullptr;
    }
    std::uintptr_t block = findFreeBlock(needed);
    if (block != 0) {
        unlinkFree(block);
        const std::size_t available = blockSize(block);
        std::size_t taken = available;
        // A rest under 32 bytes could not hold a header and links, so it stays with the block:
        // taking 48 from 64 hands out all 64, while taking 48 from 96 leaves a free block of 48.
        if (available - needed >= MINIMUM_BLOCK_SIZE) {
            // Split; the rest stays free. A free block never touches the top, so a block follows it.
            const std::uintptr_t rest = block + needed;
            const std::size_t restSize = available - needed;
            writeHeader(rest, restSize, false, needed);
            setPreviousSize(rest + restSize, restSize);
            linkFree(rest);
            taken = needed;
        }
        writeHeader(block, taken, true, previousSize(block));
    } else {
        // Compared by subtraction, as top_ never exceeds end_ while top_ + needed could wrap.
        if (end_ - top_ < needed) {
            return nullptr;
        }
        block = top_;
        writeHeader(block, needed, true, topPreviousSize_);
        top_ += needed;
        topPreviousSize_ = needed;
        if (top_ > highWater_) {
            highWater_ = top_;
        }
    }
    // Passes the size asked for, not the rounded one, so that the unused tail stays poisoned.
    markAllocated(block, size);
    return reinterpret_cast<void*>(block + HEADER_SIZE);
}

ZUV_NO_SANITIZE_ADDRESS void RegionAllocator::release(void* pointer) noexcept
{
    if (pointer == nullptr) {
        return;
    }
    std::lock_guard lock(mutex_);
    // Checked before any counter or header changes, since everything below relies on the sizes
    // read from this header.
    const std::uintptr_t block = checkedBlockOf(pointer);
    std::size_t size = blockSize(block);
    const std::size_t sizeBelow = previousSize(block);
    inUseBytes_ -= size;
    --liveAllocations_;
    poisonMemory(asPointer(block), size);
    // Marked free first, so that a later release of the same pointer is recognised even when the
    // block has been merged into a neighbour.
    writeHeader(block, size, false, sizeBelow);

    const std::uintptr_t below = sizeBelow == 0 ? 0 : block - sizeBelow;
    const std::uintptr_t above = block + size;
    // The highest block goes back to the unused part instead of the free list. One step down is
    // enough: two free blocks are never adjacent, so whatever lies under a free block is in use.
    if (above == top_) {
        top_ = block;
        topPreviousSize_ = sizeBelow;
        if (below != 0 && !isInUse(below)) {
            unlinkFree(below);
            top_ = below;
            topPreviousSize_ = previousSize(below);
        }
        if (liveAllocations_ == 0) {
            // The heap is empty again (every block merged into the top): lift all poisoning, so that
            // between calls the region is plain memory.
            unpoisonMemory(asPointer(base_), highWater_ - base_);
            // Reset only after the unpoisoning, which needs the old value for its extent.
            highWater_ = base_;
        }
        return;
    }
    // A block above exists here, because the case where this one ends at top_ has already
    // returned.
    if (!isInUse(above)) {
        unlinkFree(above);
        size += blockSize(above);
    }
    std::uintptr_t start = block;
    // Releasing 64 bytes between a free 48 below and a free 32 above gives one free block of 144
    // that starts at the lower one.
    if (below != 0 && !isInUse(below)) {
        unlinkFree(below);
        size += blockSize(below);
        start = below;
    }
    // The lowest header keeps its own previousSize, and the block after the merged range must
    // learn the new size. That block exists because a free block never reaches top_.
    writeHeader(start, size, false, previousSize(start));
    setPreviousSize(start + size, size);
    linkFree(start);
}

RegionAllocator::Stats RegionAllocator::stats() const noexcept
{
    std::lock_guard lock(mutex_);
    // Without a region both ends are 0, so the capacity reads 0.
    return Stats{end_ - base_, inUseBytes_, peakBytes_, liveAllocations_};
}

// Walks the list from the most recently freed block, so the first fit is the newest one large
// enough, not the lowest address. The cost grows with the number of free blocks.
ZUV_NO_SANITIZE_ADDRESS std::uintptr_t RegionAllocator::findFreeBlock(std::size_t needed) noexcept
{
    for (std::uintptr_t block = freeList_; block != 0; block = linksOf(block)->next) {
        if (blockSize(block) >= needed) {
            return block;
        }
    }
    return 0;
}

ZUV_NO_SANITIZE_ADDRESS void RegionAllocator::linkFree(std::uintptr_t block) noexcept
{
    FreeLinks* links = linksOf(block);
    links->next = freeList_;
    links->previous = 0;
    if (freeList_ != 0) {
        linksOf(freeList_)->previous = block;
    }
    freeList_ = block;
}

ZUV_NO_SANITIZE_ADDRESS void RegionAllocator::unlinkFree(std::uintptr_t block) noexcept
{
    const FreeLinks* links = linksOf(block);
    if (links->previous != 0) {
        linksOf(links->previous)->next = links->next;
    } else {
        freeList_ = links->next;
    }
    if (links->next != 0) {
        linksOf(links->next)->previous = links->previous;
    }
}

ZUV_NO_SANITIZE_ADDRESS std::uintptr_t RegionAllocator::checkedBlockOf(const void* pointer) const noexcept
{
    const auto address = reinterpret_cast<std::uintptr_t>(pointer);
    // Even a zero-size allocation occupies 32 bytes, so a valid payload pointer is always below
    // top_.
    if (base_ == 0 || address < base_ + HEADER_SIZE || address >= top_ || (address - base_) % ALIGNMENT != 0) {
        heapCorrupted("release of a pointer that is not in the heap");
    }
    const std::uintptr_t block = address - HEADER_SIZE;
    if (!hasHeaderTag(block) || !isInUse(block)) {
        heapCorrupted("release of a pointer that is not a live block (double release?)");
    }
    const std::size_t size = blockSize(block);
    const std::size_t sizeBelow = previousSize(block);
    // Cross-checks the header with its surroundings: only the first block may have nothing below
    // it, and the block above must agree on this one's size. The size is tested against top_
    // before the header above is read, which keeps that read inside the heap.
    if (size < MINIMUM_BLOCK_SIZE || size > top_ - block || (sizeBelow == 0) != (block == base_) ||
        sizeBelow > block - base_ || (block + size < top_ && previousSize(block + size) != size)) {
        heapCorrupted("block header damaged");
    }
    return block;
}

ZUV_NO_SANITIZE_ADDRESS void RegionAllocator::markAllocated(std::uintptr_t block, std::size_t requested) noexcept
{
    const std::size_t size = blockSize(block);
    // Counts the whole block, including any unsplit rest, so that release can subtract the same
    // figure from the header.
    inUseBytes_ += size;
    ++liveAllocations_;
    if (inUseBytes_ > peakBytes_) {
        peakBytes_ = inUseBytes_;
        if (peakMirror_ != nullptr) {
            // Stored atomically, so the mirror can be read without taking mutex_.
            std::atomic_ref<std::uint64_t>(*peakMirror_).store(peakBytes_, std::memory_order_relaxed);
        }
    }
    poisonMemory(asPointer(block), size);
    // For a request of 20 in a 48-byte block, the 16 header bytes and the last 12 payload bytes
    // stay poisoned.
    unpoisonMemory(asPointer(block + HEADER_SIZE), requested);
}

} // namespace movra::zuv::runtime
