// Writing a unit so that readers see the old or the new one whole, and reading one without a lock.
//
// A writer fills "<parent>/.<name>.incoming" (each file written and fsync'ed, then the folder),
// exchanges it with the unit folder in one renameat2(RENAME_EXCHANGE) (a plain rename(2) when the
// unit is new), fsyncs the parent folder and removes what is now the old content. Files inside a
// unit folder are never changed once it is in place, so a reader that opens the unit folder once
// and reads every file through that handle gets one whole unit; if a file vanished under it, the
// unit was replaced meanwhile and the reader starts again on the new folder.
#pragma once

#include "appraisal/collateral/StoreResult.h"
#include "appraisal/collateral/Unit.h"

#include <sys/types.h>

#include <ctime>
#include <filesystem>
#include <optional>

namespace movra::zuv::collateral {

// Test hook: when set to a number of milliseconds, a writer sleeps that long after the new unit is
// complete on disk and before it is moved into place.
inline constexpr const char* PAUSE_BEFORE_SWAP_VARIABLE = "ZUV_COLLATERAL_PAUSE_BEFORE_SWAP_MS";

// Replaces (or creates) the unit in the store. The caller holds the store's WriterLock.
// Error: WriteFailed, naming the unit and the step that failed.
StoreResult<Done> writeUnit(const std::filesystem::path& store, const Unit& unit);

// The unit as it is in the store. Errors: UnitMissing, Unreadable.
StoreResult<Unit> readUnit(const std::filesystem::path& store, const UnitId& id);

// Which folder holds a unit. A writer puts every new content into a new folder, so a replaced unit
// has another identity: the inode, and the status change time that the exchange sets, so that an
// inode number used again by a later folder is still told apart.
struct FolderIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    timespec changed{};

    bool operator==(const FolderIdentity& other) const noexcept;
};

struct IdentifiedUnit {
    Unit unit;
    FolderIdentity folder; // the folder every file of the unit was read through
};

// readUnit, with the identity of the folder it read. Errors: UnitMissing, Unreadable.
StoreResult<IdentifiedUnit> readIdentifiedUnit(const std::filesystem::path& store, const UnitId& id);

// The identity of the unit's folder in the store now; unset when it cannot be looked at.
std::optional<FolderIdentity> unitFolderIdentity(const std::filesystem::path& store, const UnitId& id);

} // namespace movra::zuv::collateral
