/*
 * Copies texts between a unit and the full collateral record, using the item numbers that
 * unitFiles gives for the unit's kind.
 */
#include "appraisal/collateral/Unit.h"

namespace movra::zuv::collateral {

Unit unitFromCollateral(const UnitId& id, const host::Collateral& collateral)
{
    const auto items = host::collateralItems(collateral);
    Unit unit{id, {}};
    for (const UnitFile& file : unitFiles(id.kind)) {
        unit.texts.push_back(*items[file.item]);
    }
    return unit;
}

void placeIntoCollateral(const Unit& unit, host::Collateral& collateral)
{
    const auto items = host::collateralItems(collateral);
    const auto files = unitFiles(unit.id.kind);
    // The shorter list sets the limit, so items without a text keep their value.
    for (size_t i = 0; i < files.size() && i < unit.texts.size(); ++i) {
        *items[files[i].item] = unit.texts[i];
    }
}

} // namespace movra::zuv::collateral
