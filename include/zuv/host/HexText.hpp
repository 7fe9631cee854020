// Bytes as hexadecimal text.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace movra::zuv::host {

// Two upper-case hex digits per byte, no separators.
std::string toHex(std::span<const uint8_t> bytes);

// The bytes of exactly 2 * byteCount hex digits (either case); nullopt for any other text.
std::optional<std::vector<uint8_t>> parseHex(std::string_view text, size_t byteCount);

} // namespace movra::zuv::host
