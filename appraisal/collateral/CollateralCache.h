// A collateral store read through an in-memory copy of its units, for a long-running reader. Each
// lookup still looks at the four units' folders on disk (one stat(2) each): a unit whose folder was
// replaced by a writer since it was read is read again, whole, before it is used, so a lookup sees
// what CollateralStore::collateralFor would see at that moment, without opening seven files.
#pragma once

#include "appraisal/collateral/ItemFacts.h"
#include "appraisal/collateral/StoreLayout.h"
#include "appraisal/collateral/StoreResult.h"
#include "appraisal/collateral/UnitFiles.h"
#include "zuv/host/Collateral.hpp"

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace movra::zuv::collateral {

class CollateralCache {
public:
    explicit CollateralCache(std::filesystem::path folder) : folder_(std::move(folder)) {}
    CollateralCache(const CollateralCache&) = delete;
    CollateralCache& operator=(const CollateralCache&) = delete;

    const std::filesystem::path& folder() const noexcept { return folder_; }

    // As CollateralStore::collateralFor. Errors: UnitMissing (naming the unit), Unreadable.
    StoreResult<host::Collateral> collateralFor(const Fmspc& fmspc, CaType caType);

    // A unit the cache holds and the dates of its dated item (nullopt when it has none readable).
    struct HeldUnit {
        UnitId id;
        std::optional<ItemDates> dates;
    };

    // Every unit a lookup has used and the store still holds, each as the next lookup would use it:
    // a unit replaced since it was read is read again, one that is gone is dropped.
    std::vector<HeldUnit> heldUnits();

    // Units read from disk since the cache was made (a lookup that found every unit unchanged reads none).
    size_t unitsRead() const;

private:
    struct Kept {
        FolderIdentity folder;
        std::shared_ptr<const Unit> unit;
        std::optional<ItemDates> dates; // unitDates(*unit)
    };
    using Key = std::tuple<UnitKind, CaType, Fmspc>;

    // The unit as the store holds it now, and its dates.
    StoreResult<Kept> current(const UnitId& id);

    std::filesystem::path folder_;
    mutable std::mutex mutex_;
    std::map<Key, Kept> units_; // at most one per unit in the store
    size_t unitsRead_ = 0;
};

} // namespace movra::zuv::collateral
