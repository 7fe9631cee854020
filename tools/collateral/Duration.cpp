/*
 * Turns a duration text into seconds by splitting off an optional unit letter and reading the rest
 * as digits: "90m" gives 90 * 60 = 5400.
 */
#include "Duration.h"

#include <limits>

namespace movra::zuv::tools::collateral {

std::optional<int64_t> parseDuration(std::string_view text) noexcept
{
    int64_t unit = 1;
    if (!text.empty()) {
        switch (text.back()) {
        case 's':
            unit = 1;
            break;
        case 'm':
            unit = 60;
            break;
        case 'h':
            unit = 3600;
            break;
        case 'd':
            unit = 86400;
            break;
        default:
            // Marks "no unit letter", so that the last character stays in the text and is checked
            // as a digit.
            unit = 0;
            break;
        }
        if (unit != 0) {
            text.remove_suffix(1);
        } else {
            unit = 1;
        }
    }
    // Catches a lone "s"; twelve digits also keep count far from overflow.
    if (text.empty() || text.size() > 12) {
        return std::nullopt;
    }
    int64_t count = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        count = count * 10 + (c - '0');
    }
    if (count > std::numeric_limits<int64_t>::max() / unit) {
        return std::nullopt;
    }
    return count * unit;
}

} // namespace movra::zuv::tools::collateral
