#include "appraisal/ImageLocation.h"

#include "zuv/host/TrustAnchor.hpp"

#include <system_error>

namespace movra::zuv::appraisal {

std::filesystem::path defaultImagePath(const std::filesystem::path& programPath,
                                       const std::filesystem::path& installedImageFromBin,
                                       const std::filesystem::path& buildTreeImage)
{
    if (!programPath.empty()) {
        const std::filesystem::path installed = programPath.parent_path() / installedImageFromBin;
        std::error_code failure;
        if (std::filesystem::is_regular_file(installed, failure)) {
            return installed.lexically_normal();
        }
    }
    return buildTreeImage;
}

std::filesystem::path defaultImagePathForThisProgram()
{
    std::error_code failure;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", failure);
    return defaultImagePath(failure ? std::filesystem::path() : program, ZUV_INSTALLED_IMAGE_FROM_BIN,
                            ZUV_BUILD_TREE_IMAGE);
}

} // namespace movra::zuv::appraisal
