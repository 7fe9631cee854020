// Dates as ISO 8601 UTC texts, "YYYY-MM-DDThh:mm:ssZ", and seconds since 1970-01-01T00:00:00Z.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace movra::zuv::host {

// Parses exactly "YYYY-MM-DDThh:mm:ssZ" with a year from 1970 to 9999, a real calendar day and no
// leap second; nullopt for anything else.
std::optional<int64_t> parseUtcDate(std::string_view text) noexcept;

// Formats seconds as "YYYY-MM-DDThh:mm:ssZ" for years 0 to 9999; other values as their decimal
// number of seconds followed by " s".
std::string formatUtcDate(int64_t seconds);

} // namespace movra::zuv::host
