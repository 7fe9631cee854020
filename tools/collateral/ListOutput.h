// The listing of a store as text lines or as one JSON document.
#pragma once

#include "appraisal/collateral/CollateralStore.h"

#include <cstdint>
#include <string>
#include <vector>

namespace movra::zuv::tools::collateral {

// One line per unit: "<unit>  issued <date>  next update <date>  current|not current".
std::string listingText(const std::vector<movra::zuv::collateral::UnitListing>& listing, int64_t now);

// {"date":..,"units":[{"unit":..,"kind":..,("caType"|"fmspc"):..,"issueDate":..,"nextUpdate":..,
// "current":..} or with "problem" in place of the dates]}
std::string listingJson(const std::vector<movra::zuv::collateral::UnitListing>& listing, int64_t now);

} // namespace movra::zuv::tools::collateral
