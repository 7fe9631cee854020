// Bytes as hexadecimal text: the host API's helpers, under the names the tool uses.
#pragma once

#include "zuv/host/HexText.hpp"

namespace movra::zuv::tools::verify {

using host::parseHex;
using host::toHex;

} // namespace movra::zuv::tools::verify
