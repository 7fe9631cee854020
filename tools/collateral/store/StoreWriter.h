// Adding units to a collateral store: each verified before any is written.
#pragma once

#include "CollateralStore.h"
#include "UnitCheck.h"

#include <vector>

namespace movra::zuv::collateral {

// Under the store's lock, verifies every unit (a root CA CRL among them first, the others then
// against it, else against the store's own) and, only when all pass, writes them in, each in one
// step. A refusal leaves the store as it was. Errors: Refused (naming the unit and why),
// UnitMissing (no root CA CRL to check against), WriteFailed.
StoreResult<Done> addUnits(const CollateralStore& store, std::vector<Unit> units, const TrustSettings& trust);

} // namespace movra::zuv::collateral
