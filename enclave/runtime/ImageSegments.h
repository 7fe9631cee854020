// The loaded segments of this enclave image: the address ranges of its code, read-only data and
// writable data as the dynamic loader mapped them. They count as enclave memory beside the region.
#pragma once

#include "runtime/AddressRange.h"

#include <array>
#include <cstddef>
#include <span>

namespace movra::zuv::runtime {

// More loaded segments than an image is built with; an object with more is not taken as an image.
inline constexpr std::size_t MAXIMUM_IMAGE_SEGMENTS = 16;

struct ImageSegments {
    std::array<AddressRegion, MAXIMUM_IMAGE_SEGMENTS> regions{};
    std::size_t count = 0;

    // The segments found.
    std::span<const AddressRegion> view() const noexcept { return {regions.data(), count}; }
};

// Every PT_LOAD segment of the loaded object that holds this code, each widened to whole pages
// (the loader maps whole pages). False when the object is not found, has no loaded segment or has
// more than MAXIMUM_IMAGE_SEGMENTS.
bool findImageSegments(ImageSegments& segments) noexcept;

} // namespace movra::zuv::runtime
