// Writing a unit so that readers see the old or the new one whole, and reading one without a lock.
//
// A writer fills "<parent>/.<name>.incoming" (each file written and fsync'ed, then the folder),
// exchanges it with the unit folder in one renameat2(RENAME_EXCHANGE) (a plain rename(2) when the
// unit is new), fsyncs the parent folder and removes what is now the old content. Files inside a
// unit folder are never changed once it is in place, so a reader that opens the unit folder once
// and reads every file through that handle gets one whole unit; if a file vanished under it, the
// unit was replaced meanwhile and the reader starts again on the new folder.
#pragma once

#include "StoreResult.h"
#include "Unit.h"

#include <filesystem>

namespace movra::zuv::collateral {

// Test hook: when set to a number of milliseconds, a writer sleeps that long after the new unit is
// complete on disk and before it is moved into place.
inline constexpr const char* PAUSE_BEFORE_SWAP_VARIABLE = "ZUV_COLLATERAL_PAUSE_BEFORE_SWAP_MS";

// Replaces (or creates) the unit in the store. The caller holds the store's WriterLock.
// Error: WriteFailed, naming the unit and the step that failed.
StoreResult<Done> writeUnit(const std::filesystem::path& store, const Unit& unit);

// The unit as it is in the store. Errors: UnitMissing, Unreadable.
StoreResult<Unit> readUnit(const std::filesystem::path& store, const UnitId& id);

} // namespace movra::zuv::collateral
