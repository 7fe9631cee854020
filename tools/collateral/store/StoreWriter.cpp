/*
 * Adds units in two passes under one lock: the first checks them all, the second writes them, so a
 * refused unit is found before the store changes.
 */
#include "StoreWriter.h"

#include "UnitFiles.h"
#include "WriterLock.h"

#include <algorithm>

namespace movra::zuv::collateral {

StoreResult<Done> addUnits(const CollateralStore& collateralStore, std::vector<Unit> units, const TrustSettings& trust)
{
    // The check loop needs a new root CA CRL before the units that are checked against it. The
    // order among the rest is kept.
    std::stable_partition(units.begin(), units.end(),
                          [](const Unit& unit) { return unit.id.kind == UnitKind::RootCaCrl; });
    // Taken before the stored root CA CRL is read, so another writer that takes the lock cannot
    // replace it between check and write.
    auto lock = WriterLock::acquire(collateralStore.folder());
    if (!lock) {
        return lock.error();
    }
    std::optional<std::string> rootCaCrl;
    for (const Unit& unit : units) {
        // The stored CRL is read at most once, and only when the batch brings none of its own.
        if (unit.id.kind != UnitKind::RootCaCrl && !rootCaCrl) {
            auto stored = readUnit(collateralStore.folder(), UnitId::rootCaCrl());
            if (!stored) {
                return StoreError{StoreFailure::UnitMissing,
                                  "unit " + unitName(unit.id) + " cannot be checked: " + stored.error().message};
            }
            rootCaCrl = stored.value().texts[0];
        }
        if (auto reason = refusalReason(unit, rootCaCrl.value_or(std::string()), trust)) {
            return StoreError{StoreFailure::Refused, "unit " + unitName(unit.id) + " refused: " + *reason};
        }
        if (unit.id.kind == UnitKind::RootCaCrl) {
            // Kept only after it passed its check; with two in a batch, the later one is used for
            // the others and is also written last.
            rootCaCrl = unit.texts[0];
        }
    }
    for (const Unit& unit : units) {
        if (auto written = writeUnit(collateralStore.folder(), unit); !written) {
            return written.error();
        }
    }
    return Done{};
}

} // namespace movra::zuv::collateral
