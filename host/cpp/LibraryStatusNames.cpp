#include "zuv/host/Names.hpp"

#include <iterator>

namespace movra::zuv::host {

namespace {
// One name per status, in numeric order, made from zuv/Status.h at configure time.
constexpr std::string_view statusNames[] = {
#include "LibraryStatusNameList.inc"
};
} // namespace

std::string_view libraryStatusName(uint32_t status) noexcept
{
    return status < std::size(statusNames) ? statusNames[status] : std::string_view("STATUS_UNKNOWN");
}

} // namespace movra::zuv::host
