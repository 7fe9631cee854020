// A thread-safe first-fit allocator over one region of memory that it does not own.
//
// The heap grows upwards from the region's base. Every block starts with a 16-byte header:
//   0 u64 size of the block in bytes, header included (a multiple of 16), low 4 bits flags
//   8 u64 size of the block just below it (0 for the first block)
// Free blocks also carry the links of a doubly linked free list in their first 16 payload bytes.
// Freed blocks are merged with free neighbours at once, and a free block that reaches the top of
// the heap is given back to the unused part above it. Payloads are 16-byte aligned.
//
// Under AddressSanitizer the allocator poisons its headers, free blocks and the unused tail of each
// block while any block is live, so that reads and writes outside a live allocation are reported.
// When the last live block is released the poisoning is lifted from the whole region, so that code
// outside the enclave that looks at the region between calls sees plain memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

namespace movra::zuv::runtime {

class RegionAllocator {
public:
    static constexpr std::size_t ALIGNMENT = 16;
    static constexpr std::size_t HEADER_SIZE = 16;
    static constexpr std::size_t MINIMUM_BLOCK_SIZE = 32;
    static constexpr std::size_t MINIMUM_REGION_SIZE = 64;

    struct Stats {
        std::size_t capacity = 0;        // bytes of the attached region (rounded down to 16)
        std::size_t inUseBytes = 0;      // bytes of live blocks, headers included
        std::size_t peakBytes = 0;       // highest inUseBytes since attach
        std::size_t liveAllocations = 0; // number of live blocks
    };

    constexpr RegionAllocator() noexcept = default;
    RegionAllocator(const RegionAllocator&) = delete;
    RegionAllocator& operator=(const RegionAllocator&) = delete;
    ~RegionAllocator() = default;

    // Takes [base, base + size) as an empty heap, forgetting any region attached before. base must
    // be 16-byte aligned and size at least MINIMUM_REGION_SIZE; false otherwise, nothing changed.
    // When peakMirror is given, every new peak of inUseBytes is also stored there (atomically).
    bool attach(void* base, std::size_t size, std::uint64_t* peakMirror = nullptr) noexcept;

    // Forgets the region (every block in it becomes invalid) and removes the poisoning from the
    // part of it the allocator has used. Allocation fails until the next attach.
    void detach() noexcept;

    // A block of at least size bytes, 16-byte aligned, or null when the region has no room (or none
    // is attached). A size of 0 gives a unique pointer with no usable bytes, to be released as usual.
    void* allocate(std::size_t size) noexcept;

    // Releases a block that allocate returned. Null is ignored. A pointer that is not a live block
    // of this allocator (a double release, a stray pointer) ends the process: the heap cannot be
    // trusted after that.
    void release(void* pointer) noexcept;

    // The counters; a consistent snapshot.
    Stats stats() const noexcept;

private:
    std::uintptr_t findFreeBlock(std::size_t needed) noexcept;
    void linkFree(std::uintptr_t block) noexcept;
    void unlinkFree(std::uintptr_t block) noexcept;
    std::uintptr_t checkedBlockOf(const void* pointer) const noexcept;
    void markAllocated(std::uintptr_t block, std::size_t requested) noexcept;

    mutable std::mutex mutex_;
    std::uintptr_t base_ = 0;
    std::uintptr_t end_ = 0;
    std::uintptr_t top_ = 0;             // end of the highest block; [top_, end_) is unused
    std::uintptr_t topPreviousSize_ = 0; // size of the block ending at top_, 0 when top_ == base_
    std::uintptr_t highWater_ = 0;       // highest top_ so far: [base_, highWater_) has been used
    std::uintptr_t freeList_ = 0;        // first free block, 0 when none
    std::uint64_t* peakMirror_ = nullptr;
    std::size_t inUseBytes_ = 0;
    std::size_t peakBytes_ = 0;
    std::size_t liveAllocations_ = 0;
};

} // namespace movra::zuv::runtime
