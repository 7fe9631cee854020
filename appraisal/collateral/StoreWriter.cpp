/*
 * Adds units to a store in two passes under one lock. The first verifies each unit and decides its
 * placement, returning at the first refusal; the second writes, so a refusal comes before any
 * change on disk. The root CA CRL links the units: the others are checked against the one in the
 * batch, or else the stored one.
 */
#include "appraisal/collateral/StoreWriter.h"

#include "appraisal/collateral/UnitFiles.h"
#include "appraisal/collateral/UnitVersion.h"
#include "appraisal/collateral/WriterLock.h"

#include <algorithm>
#include <variant>

namespace movra::zuv::collateral {

namespace {

enum class Placement { Write, Unchanged };

// Whether the unit takes its place or is already there; the refusal when it is older than the
// stored one. A stored unit that cannot be read is replaced by any unit that verifies.
std::variant<Placement, StoreError> placementOf(const CollateralStore& collateralStore, const Unit& unit)
{
    const auto stored = readUnit(collateralStore.folder(), unit.id);
    if (!stored) {
        return Placement::Write;
    }
    // Identical texts are settled before the versions are compared, so adding the same unit again
    // is no refusal.
    if (stored.value().texts == unit.texts) {
        return Placement::Unchanged;
    }
    if (auto reason = replacementRefusal(stored.value(), unit)) {
        return StoreError{StoreFailure::Refused, "unit " + unitName(unit.id) + " refused: " + *reason};
    }
    return Placement::Write;
}

} // namespace

StoreResult<AddedUnits> addUnits(const CollateralStore& collateralStore, std::vector<Unit> units,
                                 const TrustSettings& trust)
{
    // The loop below needs the root CA CRL before the units checked against it. The others keep
    // their order: TCB information, root CA CRL, QE identity becomes root CA CRL, TCB information,
    // QE identity.
    std::stable_partition(units.begin(), units.end(),
                          [](const Unit& unit) { return unit.id.kind == UnitKind::RootCaCrl; });
    // The lock is taken before the first read and held until return, so another writer that takes
    // it cannot replace a stored unit between its comparison and the write.
    auto lock = WriterLock::acquire(collateralStore.folder());
    if (!lock) {
        return lock.error();
    }
    std::optional<std::string> rootCaCrl;
    std::vector<Placement> placements;
    for (const Unit& unit : units) {
        // The stored CRL is read only if the batch brought none, and then once for all remaining
        // units.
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
        auto placement = placementOf(collateralStore, unit);
        if (auto* refusal = std::get_if<StoreError>(&placement)) {
            return std::move(*refusal);
        }
        // Each unit that passes adds one entry, so placements[i] belongs to units[i] in the second
        // pass.
        placements.push_back(std::get<Placement>(placement));
        // The new CRL serves the later units only once it has passed its own check and is not
        // older than the stored one.
        if (unit.id.kind == UnitKind::RootCaCrl) {
            rootCaCrl = unit.texts[0];
        }
    }
    AddedUnits added;
    for (size_t i = 0; i < units.size(); ++i) {
        if (placements[i] == Placement::Unchanged) {
            added.unchanged.push_back(units[i].id);
            continue;
        }
        // A failed write ends the call with the error alone. If the third write fails, the first
        // two units stay in the store.
        if (auto written = writeUnit(collateralStore.folder(), units[i]); !written) {
            return written.error();
        }
        added.written.push_back(units[i].id);
    }
    return added;
}

} // namespace movra::zuv::collateral
