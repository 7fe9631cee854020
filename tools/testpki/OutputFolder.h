// The check that keeps zuv-testpki from writing into a folder that holds something else.
#pragma once

#include <filesystem>

namespace movra::zuv::tools {

// Returns when the set may be written into folder: it does not exist, or is an empty folder, or
// force is set and it is a folder. Throws std::runtime_error with the reason otherwise.
void checkOutputFolder(const std::filesystem::path& folder, bool force);

} // namespace movra::zuv::tools
