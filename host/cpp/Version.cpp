#include "zuv/host/Version.hpp"

namespace movra::zuv::host {

std::string_view hostLibraryVersion() noexcept
{
    return ZUV_HOST_LIBRARY_VERSION;
}

} // namespace movra::zuv::host
