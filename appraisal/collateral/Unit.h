// One unit of collateral: its identity and the texts of its files, in the order of unitFiles.
#pragma once

#include "appraisal/collateral/StoreLayout.h"
#include "zuv/host/Collateral.hpp"

#include <string>
#include <vector>

namespace movra::zuv::collateral {

struct Unit {
    UnitId id;
    std::vector<std::string> texts; // texts[i] is the file unitFiles(id.kind)[i]
};

// The unit's share of a quote's collateral, taken from it.
Unit unitFromCollateral(const UnitId& id, const host::Collateral& collateral);

// Puts the unit's texts into their items of collateral.
void placeIntoCollateral(const Unit& unit, host::Collateral& collateral);

} // namespace movra::zuv::collateral
