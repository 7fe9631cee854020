// The rules by which a byte range relates to a region of memory: wholly inside it, wholly outside
// it, or neither. Pure functions, so that the edges of the address space can be tested with made-up
// regions.
#pragma once

#include <cstddef>
#include <cstdint>

namespace movra::zuv::runtime {

// A region [base, base + size). A region of size 0 is "no region": nothing is inside or outside it.
struct AddressRegion {
    std::uintptr_t base = 0;
    std::size_t size = 0;
};

// The last byte of the range [address, address + size), a size of 0 counting as the one byte at
// address. False when that byte lies beyond the end of the address space (the range wraps).
constexpr bool lastByteOfRange(std::uintptr_t address, std::size_t size, std::uintptr_t& last) noexcept
{
    const std::size_t extent = size == 0 ? 0 : size - 1;
    if (address > UINTPTR_MAX - extent) {
        return false;
    }
    last = address + extent;
    return true;
}

// True when every byte of the range lies in the region. A wrapping range is never inside.
constexpr bool rangeWithinRegion(const AddressRegion& region, std::uintptr_t address, std::size_t size) noexcept
{
    std::uintptr_t last = 0;
    std::uintptr_t regionLast = 0;
    if (region.size == 0 || !lastByteOfRange(address, size, last) ||
        !lastByteOfRange(region.base, region.size, regionLast)) {
        return false;
    }
    return address >= region.base && last <= regionLast;
}

// True when no byte of the range lies in the region. A wrapping range is never outside.
constexpr bool rangeOutsideRegion(const AddressRegion& region, std::uintptr_t address, std::size_t size) noexcept
{
    std::uintptr_t last = 0;
    std::uintptr_t regionLast = 0;
    if (region.size == 0 || !lastByteOfRange(address, size, last) ||
        !lastByteOfRange(region.base, region.size, regionLast)) {
        return false;
    }
    return last < region.base || address > regionLast;
}

} // namespace movra::zuv::runtime
