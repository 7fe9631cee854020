// The JSON collateral bundle read from memory: what loadCollateralBundle does once it has the bytes.
#pragma once

#include "zuv/host/Collateral.hpp"

#include <cstdint>
#include <filesystem>
#include <span>

namespace movra::zuv::host {

// The collateral of a bundle's bytes, as loadCollateralBundle describes; bundle names it in the
// messages. Errors: FileUnreadable, TextHoldsNul, OutOfMemory.
Result<Collateral> parseCollateralBundle(std::span<const uint8_t> bytes, const std::filesystem::path& bundle) noexcept;

} // namespace movra::zuv::host
