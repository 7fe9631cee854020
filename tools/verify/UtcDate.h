// ISO 8601 UTC dates: the host API's helpers, under the names the tool uses.
#pragma once

#include "zuv/host/UtcDate.hpp"

namespace movra::zuv::tools::verify {

using host::formatUtcDate;
using host::parseUtcDate;

} // namespace movra::zuv::tools::verify
