// The options of the service's own collateral upkeep: --collateral-service, --fetch-timeout,
// --negative-cache, --refresh-interval and --refresh-margin.
#pragma once

#include "ServiceOptions.h"

#include <CLI/CLI.hpp>

namespace movra::zuv::verifyd {

// Adds the options to app, each filling its member of upkeep when given.
void addUpkeepOptions(CLI::App& app, CollateralUpkeep& upkeep);

} // namespace movra::zuv::verifyd
