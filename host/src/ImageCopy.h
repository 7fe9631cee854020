// The image file as the host loads it: read once, measured while read, and placed in a sealed
// in-memory file, from which it is loaded. The bytes that run are therefore exactly the bytes that
// were measured, and every enclave gets its own copy (the dynamic loader treats each copy as a
// different object), so several enclaves of the same image share no state.
#pragma once

#include "HostResources.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace movra::zuv::host {

// Largest image file accepted.
constexpr std::size_t MAXIMUM_IMAGE_SIZE = std::size_t{1} << 30;

struct ImageCopy {
    UniqueFd file;                              // the sealed in-memory copy
    std::array<std::uint8_t, 32> measurement{}; // SHA-256 of the image file
};

// Reads the image at path into a new sealed in-memory file and measures it. Returns a
// JarnHostResult: JARN_HOST_ERROR_IMAGE_UNREADABLE for a missing, empty, non-regular, unreadable
// or too large file, JARN_HOST_ERROR_OUT_OF_RESOURCES when the copy cannot be made.
int copyAndMeasureImage(const char* path, ImageCopy& copy) noexcept;

// Loads the copy with the dynamic loader (now, locally). An empty handle on failure.
LoadedLibrary loadImageCopy(const ImageCopy& copy) noexcept;

} // namespace movra::zuv::host
