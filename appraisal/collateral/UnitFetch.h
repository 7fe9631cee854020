// Units of collateral fetched from a collateral service (the served layout: the service's base URL,
// a slash, the unit's folder and the file name) and added to a store through addUnits, so that each
// is verified, and never rolled back, as every unit that enters a store is.
#pragma once

#include "appraisal/collateral/CollateralStore.h"
#include "appraisal/collateral/Download.h"
#include "appraisal/collateral/StoreWriter.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace movra::zuv::collateral {

// Why a unit did not get into the store: it could not be fetched, or the store refused or could not
// take it.
struct FetchError {
    UnitId unit;
    std::variant<DownloadFailure, StoreError> cause;

    // "cannot fetch unit NAME: URL: what went wrong", or the store's message.
    std::string message() const;
};

template <typename T>
using FetchResult = host::Result<T, FetchError>;

// The URL of one file of a unit in the tree served at `from` (trailing slashes of `from` ignored).
std::string unitUrl(std::string_view from, const UnitId& id, std::string_view file);

// Every file of the unit from the service, or the first download that failed.
std::variant<Unit, DownloadFailure> downloadUnit(Downloader& downloader, std::string_view from, const UnitId& id);

// The four units of a platform (FMSPC and CA type) downloaded, then added to the store together:
// all four verified before any is written, so that a refusal leaves the store as it was. Calls
// `fetched` after each unit has been downloaded (it may be empty). Errors: the first download that
// failed, or addUnits's.
FetchResult<AddedUnits> fetchPlatform(const CollateralStore& store, Downloader& downloader, std::string_view from,
                                      const Fmspc& fmspc, CaType caType, const TrustSettings& trust,
                                      const std::function<void(const UnitId&)>& fetched = {});

// The units of a listing that a refresh fetches at `now`: those whose next update is within
// marginSeconds of now or past, and those whose dates cannot be read; in the listing's order, so the
// root CA CRL first.
std::vector<UnitId> dueUnits(std::span<const UnitListing> listing, int64_t now, int64_t marginSeconds);

// What refreshing one unit did.
struct UnitRefresh {
    UnitId unit;
    FetchResult<AddedUnits> added; // written or unchanged, or why not
};

// Fetches and adds the units one by one, so that one that fails does not hold back the others;
// calls `before(i, count)` before the i-th unit and `after` with each outcome (either may be empty).
// The outcomes in the order of `units`.
std::vector<UnitRefresh> refreshUnits(const CollateralStore& store, Downloader& downloader, std::string_view from,
                                      std::span<const UnitId> units, const TrustSettings& trust,
                                      const std::function<void(size_t, size_t)>& before = {},
                                      const std::function<void(const UnitRefresh&)>& after = {});

} // namespace movra::zuv::collateral
