#pragma once

#include "testpki/Fleet.h"

#include <filesystem>

namespace movra::zuv::tools {

// Writes a sample fleet into folder: platform-K/quote.bin for K from 1, trusted_root_ca.pem, and
// service/, the fleet's collateral in the layout of a collateral store, ready to be served as it
// is. Throws std::runtime_error on a write failure.
void writeFleet(const testpki::Fleet& fleet, const std::filesystem::path& folder);

} // namespace movra::zuv::tools
