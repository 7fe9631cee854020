// A reader for the one PEM layout this system writes and receives: the block at the very start of
// the text, its BEGIN line, base64 lines of 64 characters (the last one shorter) each ended by a
// line feed, and its END line. It decodes what it accepts exactly as OpenSSL's PEM reader does and
// refuses everything else (text before the block, carriage returns, headers, other line lengths,
// padding inside the data, bits left over in the last group), so that a caller can fall back to
// OpenSSL's reader for any other text.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace movra::zuv::tolm::parser::x509 {

// The bytes of the block with this label ("CERTIFICATE", "X509 CRL") at the start of the text, or
// nothing when the text is not in the layout above. What follows the END line's line feed (or the
// END line at the end of the text) is not looked at.
std::optional<std::vector<uint8_t>> readStrictPemBlock(std::string_view text, std::string_view label);

} // namespace movra::zuv::tolm::parser::x509
