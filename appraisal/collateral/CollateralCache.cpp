#include "appraisal/collateral/CollateralCache.h"

namespace movra::zuv::collateral {

StoreResult<host::Collateral> CollateralCache::collateralFor(const Fmspc& fmspc, CaType caType)
{
    host::Collateral collateral;
    for (const UnitId& id : unitsForPlatform(fmspc, caType)) {
        auto unit = current(id);
        if (!unit) {
            return unit.error();
        }
        placeIntoCollateral(*unit.value().unit, collateral);
    }
    return collateral;
}

size_t CollateralCache::unitsRead() const
{
    const std::lock_guard lock(mutex_);
    return unitsRead_;
}

std::vector<CollateralCache::HeldUnit> CollateralCache::heldUnits()
{
    std::vector<UnitId> ids;
    {
        const std::lock_guard lock(mutex_);
        for (const auto& entry : units_) {
            ids.push_back(entry.second.unit->id);
        }
    }
    std::vector<HeldUnit> held;
    for (const UnitId& id : ids) {
        if (auto kept = current(id)) {
            held.push_back({id, kept.value().dates});
        }
    }
    return held;
}

StoreResult<CollateralCache::Kept> CollateralCache::current(const UnitId& id)
{
    const Key key{id.kind, id.caType, id.fmspc};
    // Looked at before the kept copy is compared: a writer that replaces the unit after this point
    // is seen by the next lookup, as it would be by a reader that opened the folder here.
    if (const auto onDisk = unitFolderIdentity(folder_, id)) {
        const std::lock_guard lock(mutex_);
        if (const auto kept = units_.find(key); kept != units_.end() && kept->second.folder == *onDisk) {
            return kept->second;
        }
    }
    auto read = readIdentifiedUnit(folder_, id);
    if (!read) {
        const std::lock_guard lock(mutex_);
        units_.erase(key);
        return read.error();
    }
    auto unit = std::make_shared<const Unit>(std::move(read.value().unit));
    Kept kept{read.value().folder, unit, unitDates(*unit)};
    const std::lock_guard lock(mutex_);
    ++unitsRead_;
    units_.insert_or_assign(key, kept);
    return kept;
}

} // namespace movra::zuv::collateral
