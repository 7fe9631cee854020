/*
 * Decides from the folder's state on disk whether a set may go there, and throws the reason when
 * it may not; it creates and changes nothing.
 */
#include "OutputFolder.h"

#include <stdexcept>
#include <system_error>

namespace movra::zuv::tools {

void checkOutputFolder(const std::filesystem::path& folder, bool force)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::file_status status = fs::status(folder, error);
    // Tested before error, because status() can set error for a missing path too.
    if (status.type() == fs::file_type::not_found) {
        return;
    }
    if (error) {
        throw std::runtime_error("cannot examine " + folder.string() + ": " + error.message());
    }
    if (!fs::is_directory(status)) {
        throw std::runtime_error(folder.string() + " exists and is not a folder");
    }
    const bool empty = fs::is_empty(folder, error);
    // On failure is_empty() returns false, so error must be ruled out before empty means anything.
    if (error) {
        throw std::runtime_error("cannot read " + folder.string() + ": " + error.message());
    }
    if (!empty && !force) {
        throw std::runtime_error(folder.string() + " is not empty; use --force to write the set into it anyway");
    }
}

} // namespace movra::zuv::tools
