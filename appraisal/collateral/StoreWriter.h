// Adding units to a collateral store: each verified before any is written, none rolled back.
#pragma once

#include "appraisal/collateral/CollateralStore.h"
#include "appraisal/collateral/UnitCheck.h"

#include <vector>

namespace movra::zuv::collateral {

// What addUnits did with each unit it was given.
struct AddedUnits {
    std::vector<UnitId> written;   // new, or replacing an older (or as new) unit
    std::vector<UnitId> unchanged; // the store already held exactly this unit
};

// Under the store's lock, verifies every unit (a root CA CRL among them first, the others then
// against it, else against the store's own), refuses any that is older than the unit of its place
// in the store (replacementRefusal, UnitVersion.h) and, only when all pass, writes them in, each in
// one step; a unit identical to the stored one is not written again. A refusal leaves the store as
// it was. Errors: Refused (naming the unit and why), UnitMissing (no root CA CRL to check against),
// WriteFailed.
StoreResult<AddedUnits> addUnits(const CollateralStore& store, std::vector<Unit> units, const TrustSettings& trust);

} // namespace movra::zuv::collateral
