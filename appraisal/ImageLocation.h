// Where the tools find the verification enclave image: beside the installed program, else in the
// build tree that made them. The trust anchor file beside an image is host::trustAnchorPathFor's.
#pragma once

#include <filesystem>

namespace movra::zuv::appraisal {

// The image installed beside a program: <program's folder>/<installedImageFromBin>, when that file
// exists; otherwise buildTreeImage.
std::filesystem::path defaultImagePath(const std::filesystem::path& programPath,
                                       const std::filesystem::path& installedImageFromBin,
                                       const std::filesystem::path& buildTreeImage);

// defaultImagePath for this running program, with the locations compiled into it.
std::filesystem::path defaultImagePathForThisProgram();

} // namespace movra::zuv::appraisal
