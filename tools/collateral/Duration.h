// Durations on the command line: a whole number followed by s, m, h or d ("90m", "7d"); a bare
// number counts seconds.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace movra::zuv::tools::collateral {

// Seconds, or nullopt for a text that is not a duration (empty, negative, unknown unit, too large).
std::optional<int64_t> parseDuration(std::string_view text) noexcept;

} // namespace movra::zuv::tools::collateral
