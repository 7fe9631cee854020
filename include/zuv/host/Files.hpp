// Reading the files a host hands to the enclave.
#pragma once

#include "zuv/host/Result.hpp"

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

namespace movra::zuv::host {

// Files larger than this are refused: nothing the enclave takes comes near it.
inline constexpr std::uintmax_t MAX_INPUT_FILE_SIZE = 64u * 1024u * 1024u;

// How messages name the standard input when "-" stands for it.
inline constexpr std::string_view STANDARD_INPUT_NAME = "standard input";

// The bytes of a regular file, or of the standard input read to its end when path names it (so that
// /dev/stdin works). Errors: FileMissing, FileUnreadable (a folder, a FIFO, device or socket other
// than the standard input, which is refused without being opened; unreadable; larger than
// MAX_INPUT_FILE_SIZE), OutOfMemory.
Result<std::vector<uint8_t>> readFileBytes(const std::filesystem::path& path) noexcept;

// The bytes of the standard input read to its end, with the same size cap. Errors: FileUnreadable,
// OutOfMemory.
Result<std::vector<uint8_t>> readStandardInput() noexcept;

// readStandardInput() for "-", else readFileBytes(pathOrDash).
Result<std::vector<uint8_t>> readInputBytes(std::string_view pathOrDash) noexcept;

} // namespace movra::zuv::host
