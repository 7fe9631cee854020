// The forms a quote may be given in (binary, base64 or hex text), and the rule that tells them apart.
#pragma once

#include "zuv/host/Result.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace movra::zuv::tools::verify {

enum class QuoteFormat { Auto, Binary, Base64, Hex };

// "auto", "bin", "base64" or "hex"; nullopt for any other text.
std::optional<QuoteFormat> parseQuoteFormat(std::string_view text) noexcept;

// The form that auto takes for content: hex when the whole content is hex text, else base64 when it
// is all base64 text, else binary. A binary quote is never taken for text: a version-3 quote starts
// with the bytes 03 00, which no text holds.
QuoteFormat detectQuoteFormat(std::span<const uint8_t> content) noexcept;

// The quote's bytes from content in format (Auto: the detected one). White space in base64 and hex
// text is ignored; base64 is the standard alphabet with its '=' padding. Error: FileUnreadable, the
// message naming source and what is wrong with the text.
host::Result<std::vector<uint8_t>> decodeQuote(std::span<const uint8_t> content, QuoteFormat format,
                                               std::string_view source);

} // namespace movra::zuv::tools::verify
