// Where zuv-verify finds the enclave image and the trust anchor file beside it.
#pragma once

#include <filesystem>

namespace movra::zuv::tools::verify {

// The image installed beside a program: <program's folder>/<installedImageFromBin>, when that file
// exists; otherwise buildTreeImage.
std::filesystem::path defaultImagePath(const std::filesystem::path& programPath,
                                       const std::filesystem::path& installedImageFromBin,
                                       const std::filesystem::path& buildTreeImage);

// defaultImagePath for this running program, with the locations compiled into it.
std::filesystem::path defaultImagePathForThisProgram();

// The trust anchor file beside an image: "<image>.trust-anchor.pem".
std::filesystem::path trustAnchorPathFor(const std::filesystem::path& image);

} // namespace movra::zuv::tools::verify
