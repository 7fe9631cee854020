// The version of the C++ host API.
#pragma once

#include <string_view>

namespace movra::zuv::host {

// The version of this host library, the default tool version of a result.
std::string_view hostLibraryVersion() noexcept;

} // namespace movra::zuv::host
