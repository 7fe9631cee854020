// The help text of zuv-testpki.
#pragma once

#include <string>

namespace movra::zuv::tools {

// Every option with its values and default, the files written and the exit codes, as CLI11 lays
// out the app of TestPkiApp.h.
std::string usageText();

// The line that follows a usage error.
inline constexpr const char* USAGE_HINT = "Try 'zuv-testpki --help' for the list of options.";

} // namespace movra::zuv::tools
