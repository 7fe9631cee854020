// Standard base64 (RFC 4648 section 4) read strictly: the 64-letter alphabet, '=' padding to a
// multiple of four, no whitespace.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace movra::zuv::verifyd {

// The bytes of text; nullopt for anything that is not canonical padded base64 or is empty.
std::optional<std::vector<uint8_t>> decodeBase64(std::string_view text);

} // namespace movra::zuv::verifyd
