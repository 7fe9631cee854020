// Enclave memory as the trusted code sees it: the one region that the loader reserved for this
// enclave and the image's own loaded segments, the tests whether a byte range lies in them, and
// allocation from the region.
//
// "Inside the enclave" means wholly inside the region or wholly inside one loaded segment of the
// image (its code, read-only data or writable data, in whole pages); "outside" means overlapping
// none of them. A range whose end would lie beyond the end of the address space is neither. A range
// of size 0 is judged as the one byte at its address. Before the runtime has started (and after it
// has stopped) no range is either inside or outside, and every allocation fails.
//
// The threads' stacks (and thread-local storage) cannot be told apart from the host's in the
// simulation: they count as outside.
#pragma once

#include <cstddef>
#include <cstdint>

namespace movra::zuv::runtime {

// True when [address, address + size) lies wholly inside the region or one segment of the image.
bool isWithinEnclave(const void* address, std::size_t size) noexcept;

// True when no byte of [address, address + size) lies in the region or a segment of the image.
bool isOutsideEnclave(const void* address, std::size_t size) noexcept;

// size bytes of enclave memory, 16-byte aligned, or null when there is no room. A size of 0 gives a
// unique pointer with no usable bytes. Thread-safe.
void* enclaveAllocate(std::size_t size) noexcept;

// Releases memory from enclaveAllocate; null is ignored. Thread-safe.
void enclaveFree(void* pointer) noexcept;

struct EnclaveMemoryStats {
    std::size_t regionSize = 0;      // bytes of the region the heap may use
    std::size_t inUseBytes = 0;      // bytes of live allocations, headers and rounding included
    std::size_t peakBytes = 0;       // highest inUseBytes so far (g_peak_heap_used)
    std::size_t liveAllocations = 0; // number of live allocations
};

// The current counters of the enclave heap.
EnclaveMemoryStats enclaveMemoryStats() noexcept;

// Owns one enclave allocation and frees it when destroyed. Move-only. The bytes are not wiped on
// release; call secureZero first for buffers that held secrets.
class EnclaveBuffer {
public:
    EnclaveBuffer() noexcept = default;
    EnclaveBuffer(const EnclaveBuffer&) = delete;
    EnclaveBuffer& operator=(const EnclaveBuffer&) = delete;
    EnclaveBuffer(EnclaveBuffer&& other) noexcept;
    EnclaveBuffer& operator=(EnclaveBuffer&& other) noexcept;
    ~EnclaveBuffer();

    // A buffer of size bytes, or an empty buffer (operator bool false) when there is no room.
    static EnclaveBuffer allocate(std::size_t size) noexcept;
    // As allocate, with every byte set to 0.
    static EnclaveBuffer allocateZeroed(std::size_t size) noexcept;

    // The first byte; null for an empty buffer.
    std::uint8_t* data() const noexcept { return data_; }
    // The size asked for; 0 for an empty buffer.
    std::size_t size() const noexcept { return size_; }
    // True when the buffer holds an allocation.
    explicit operator bool() const noexcept { return data_ != nullptr; }
    // Gives up ownership and returns the allocation; the buffer becomes empty.
    std::uint8_t* release() noexcept;
    // Frees the allocation now; the buffer becomes empty.
    void reset() noexcept;

private:
    EnclaveBuffer(std::uint8_t* data, std::size_t size) noexcept : data_(data), size_(size) {}

    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

} // namespace movra::zuv::runtime
