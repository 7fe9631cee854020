#pragma once

#include "zuv/Status.h"

#include <cstdint>
#include <string_view>

namespace movra::zuv::kivo {

// The enumerator name of a status ("STATUS_OK", ...), or "STATUS_UNKNOWN" for a value outside 0..81.
std::string_view statusName(uint32_t status) noexcept;

} // namespace movra::zuv::kivo
