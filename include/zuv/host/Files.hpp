// Reading the files a host hands to the enclave.
#pragma once

#include "zuv/host/Result.hpp"

#include <cstdint>
#include <filesystem>
#include <vector>

namespace movra::zuv::host {

// Files larger than this are refused: nothing the enclave takes comes near it.
inline constexpr std::uintmax_t MAX_INPUT_FILE_SIZE = 64u * 1024u * 1024u;

// The bytes of a regular file. Errors: FileMissing, FileUnreadable (not a regular file, unreadable,
// larger than MAX_INPUT_FILE_SIZE), OutOfMemory.
Result<std::vector<uint8_t>> readFileBytes(const std::filesystem::path& path) noexcept;

} // namespace movra::zuv::host
