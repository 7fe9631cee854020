// A verified local store of collateral (see docs/collateral-store.md), as its readers see it: units
// looked up by FMSPC and CA type without a lock. Writers add units through addUnits (StoreWriter.h).
#pragma once

#include "appraisal/collateral/ItemFacts.h"
#include "appraisal/collateral/StoreResult.h"
#include "appraisal/collateral/Unit.h"
#include "zuv/host/Collateral.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace movra::zuv::collateral {

// One unit as the listing shows it.
struct UnitListing {
    UnitId id;
    std::optional<ItemDates> dates; // unset when the unit cannot be read or holds no dates
    bool current = false;           // issued and not past its next update at the listing's date
    std::string problem;            // why dates is unset
};

class CollateralStore {
public:
    explicit CollateralStore(std::filesystem::path folder) : folder_(std::move(folder)) {}

    const std::filesystem::path& folder() const noexcept { return folder_; }

    // The seven collateral texts for a quote of that FMSPC and CA type, each unit read whole.
    // Errors: UnitMissing (naming the unit), Unreadable.
    StoreResult<host::Collateral> collateralFor(const Fmspc& fmspc, CaType caType) const;

    // One unit. Errors: UnitMissing, Unreadable.
    StoreResult<Unit> unit(const UnitId& id) const;

    // Every unit in the store: the root CA CRL, the QE identity, the PCK CRLs, then TCB information
    // by FMSPC. Error: Unreadable.
    StoreResult<std::vector<UnitId>> unitIds() const;

    // Every unit with its dates, current or not at `now`. Error: Unreadable.
    StoreResult<std::vector<UnitListing>> list(int64_t now) const;

private:
    std::filesystem::path folder_;
};

// The units of a seven-file collateral folder: the FMSPC is the TCB information's, the CA type
// that of the PCK CRL's issuer. Errors: Unreadable (a file missing or unreadable, naming it),
// Malformed (no FMSPC or CA type can be read from the items).
StoreResult<std::vector<Unit>> unitsFromCollateralFolder(const std::filesystem::path& folder);

} // namespace movra::zuv::collateral
