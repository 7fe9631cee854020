/*
 * Keeps the bounds of the enclave's region and of the image's segments, and answers from them
 * whether a byte range is inside or outside the enclave. Attaching hands the region to the heap
 * first and publishes the bounds last; detaching withdraws the bounds before the heap. Allocation
 * goes straight to that heap, and EnclaveBuffer adds single ownership on top.
 */
#include "runtime/EnclaveMemory.h"

#include "runtime/AddressRange.h"
#include "runtime/ImageSegments.h"
#include "runtime/RegionAllocator.h"
#include "runtime/RuntimeState.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>

// The peak of bytes in use on the enclave heap since the runtime started; written by the
// allocator, readable by the host through the image's dynamic symbol table.
extern "C" {
__attribute__((visibility("default"))) std::uint64_t g_peak_heap_used = 0;
}

namespace movra::zuv::runtime {
namespace {

// constinit rules out a dynamic constructor, which could otherwise run after the heap's first use
// and reset it.
constinit RegionAllocator heap;

// The region and the image's segments, written only while the runtime starts or stops (before or
// after any other call); the segments are written before the region is published.
std::atomic<std::uintptr_t> regionBase{0};
std::atomic<std::size_t> regionSize{0};
ImageSegments imageSegments;

AddressRegion currentRegion() noexcept
{
    return AddressRegion{regionBase.load(std::memory_order_acquire), regionSize.load(std::memory_order_acquire)};
}

} // namespace

bool attachEnclaveMemory(void* base, std::size_t size, std::span<const AddressRegion> segments) noexcept
{
    // The count is tested before the heap is attached, so too long a list leaves the heap
    // untouched. It also bounds the copy loop below.
    if (segments.size() > MAXIMUM_IMAGE_SEGMENTS || !heap.attach(base, size, &g_peak_heap_used)) {
        return false;
    }
    imageSegments = ImageSegments{};
    for (const AddressRegion& segment : segments) {
        imageSegments.regions[imageSegments.count++] = segment;
    }
    // The base goes last and currentRegion reads it first, so a reader that sees the new base also
    // sees the size and the segments.
    regionSize.store(size, std::memory_order_release);
    regionBase.store(reinterpret_cast<std::uintptr_t>(base), std::memory_order_release);
    return true;
}

void detachEnclaveMemory() noexcept
{
    // With the size at 0 both range tests answer false, so this comes before the segments and the
    // heap are taken down.
    regionSize.store(0, std::memory_order_release);
    regionBase.store(0, std::memory_order_release);
    imageSegments = ImageSegments{};
    heap.detach();
}

bool isWithinEnclave(const void* address, std::size_t size) noexcept
{
    const AddressRegion region = currentRegion();
    const auto start = reinterpret_cast<std::uintptr_t>(address);
    // Without this exit a range in a segment could still count as inside while no region is
    // attached.
    if (region.size == 0) {
        return false;
    }
    if (rangeWithinRegion(region, start, size)) {
        return true;
    }
    const std::span<const AddressRegion> segments = imageSegments.view();
    return std::any_of(segments.begin(), segments.end(),
                       [&](const AddressRegion& segment) { return rangeWithinRegion(segment, start, size); });
}

// Not the negation of isWithinEnclave: a range that straddles an edge fails both tests. For a
// region of 0x10000 bytes at 0x10000, 0x20 bytes at 0x1FFF0 end at 0x2000F and are neither inside
// nor outside it.
bool isOutsideEnclave(const void* address, std::size_t size) noexcept
{
    const AddressRegion region = currentRegion();
    const auto start = reinterpret_cast<std::uintptr_t>(address);
    if (!rangeOutsideRegion(region, start, size)) {
        return false;
    }
    const std::span<const AddressRegion> segments = imageSegments.view();
    return std::all_of(segments.begin(), segments.end(),
                       [&](const AddressRegion& segment) { return rangeOutsideRegion(segment, start, size); });
}

void* enclaveAllocate(std::size_t size) noexcept
{
    return heap.allocate(size);
}

void enclaveFree(void* pointer) noexcept
{
    heap.release(pointer);
}

EnclaveMemoryStats enclaveMemoryStats() noexcept
{
    const RegionAllocator::Stats stats = heap.stats();
    // The peak is read after the other counters, so with allocations running in parallel it may be
    // newer than they are.
    return EnclaveMemoryStats{stats.capacity, stats.inUseBytes,
                              std::atomic_ref<std::uint64_t>(g_peak_heap_used).load(std::memory_order_relaxed),
                              stats.liveAllocations};
}

EnclaveBuffer::EnclaveBuffer(EnclaveBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0))
{
}

EnclaveBuffer& EnclaveBuffer::operator=(EnclaveBuffer&& other) noexcept
{
    // Without this test, assigning a buffer to itself would free its own allocation.
    if (this != &other) {
        reset();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

EnclaveBuffer::~EnclaveBuffer()
{
    reset();
}

EnclaveBuffer EnclaveBuffer::allocate(std::size_t size) noexcept
{
    auto* data = static_cast<std::uint8_t*>(enclaveAllocate(size));
    return data == nullptr ? EnclaveBuffer() : EnclaveBuffer(data, size);
}

EnclaveBuffer EnclaveBuffer::allocateZeroed(std::size_t size) noexcept
{
    EnclaveBuffer buffer = allocate(size);
    // A buffer of size 0 can still hold an allocation, but has no bytes to clear.
    if (buffer && size != 0) {
        std::memset(buffer.data_, 0, size);
    }
    return buffer;
}

std::uint8_t* EnclaveBuffer::release() noexcept
{
    size_ = 0;
    return std::exchange(data_, nullptr);
}

void EnclaveBuffer::reset() noexcept
{
    // The pointer is cleared as it is handed over, so a second reset or the destructor passes
    // null, which enclaveFree ignores.
    enclaveFree(std::exchange(data_, nullptr));
    size_ = 0;
}

} // namespace movra::zuv::runtime
