// The settings an enclave image was loaded with: bytes that the host hands over at start for the
// image's own code, whose layout the image defines. The runtime only keeps them.
#pragma once

#include <cstdint>
#include <span>

namespace movra::zuv::runtime {

// The image settings handed over at start: empty when none were given, and before start and after
// stop. Unchanged while the runtime runs.
std::span<const std::uint8_t> imageSettings() noexcept;

} // namespace movra::zuv::runtime
