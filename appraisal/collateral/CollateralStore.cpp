/*
 * Reads a store folder as it stands on disk at each call, keeping nothing in memory but its path.
 * collateralFor merges the units of one platform into a single set of texts; list walks the ids
 * that unitIds finds and turns a unit it cannot read into a row with a problem, so one bad unit
 * does not hide the others. unitsFromCollateralFolder goes the other way and cuts a loaded folder
 * into units, taking the platform from the texts themselves.
 */
#include "appraisal/collateral/CollateralStore.h"

#include "appraisal/collateral/UnitFiles.h"

#include <algorithm>
#include <system_error>

namespace movra::zuv::collateral {

namespace fs = std::filesystem;

namespace {

// Folder names that are units; dot names (the lock, units being written) are not.
bool isUnitName(const std::string& name)
{
    return !name.empty() && name.front() != '.';
}

} // namespace

StoreResult<host::Collateral> CollateralStore::collateralFor(const Fmspc& fmspc, CaType caType) const
{
    host::Collateral collateral;
    for (const UnitId& id : unitsForPlatform(fmspc, caType)) {
        auto read = readUnit(folder_, id);
        if (!read) {
            // The first unit that fails ends the lookup, so a caller never receives a partly
            // filled set.
            return read.error();
        }
        placeIntoCollateral(read.value(), collateral);
    }
    return collateral;
}

StoreResult<Unit> CollateralStore::unit(const UnitId& id) const
{
    return readUnit(folder_, id);
}

StoreResult<std::vector<UnitId>> CollateralStore::unitIds() const
{
    std::vector<UnitId> ids;
    std::error_code failure;
    for (const UnitId& shared : {UnitId::rootCaCrl(), UnitId::qeIdentity(), UnitId::pckCrl(CaType::Platform),
                                 UnitId::pckCrl(CaType::Processor)}) {
        if (fs::is_directory(folder_ / unitFolder(shared), failure)) {
            ids.push_back(shared);
        }
    }
    const fs::path tcbFolder = folder_ / "tcb-info";
    if (!fs::is_directory(tcbFolder, failure)) {
        return ids;
    }
    std::vector<Fmspc> fmspcs;
    for (fs::directory_iterator entry(tcbFolder, failure), end; !failure && entry != end; entry.increment(failure)) {
        const std::string name = entry->path().filename().string();
        // The name must also equal the text its parsed value is written as. A folder spelled any
        // other way is skipped, because an id built from the value would lead to a different
        // folder name.
        if (const auto fmspc = isUnitName(name) ? parseFmspc(name) : std::nullopt; fmspc && name == fmspcText(*fmspc)) {
            fmspcs.push_back(*fmspc);
        }
    }
    // An iterator that fails becomes the end iterator, so the loop alone cannot tell a broken
    // listing from a finished one.
    if (failure) {
        return StoreError{StoreFailure::Unreadable, "cannot list " + tcbFolder.string() + ": " + failure.message()};
    }
    // Directory order is unspecified; sorting makes the listing repeatable.
    std::sort(fmspcs.begin(), fmspcs.end());
    for (const Fmspc& fmspc : fmspcs) {
        ids.push_back(UnitId::tcbInfo(fmspc));
    }
    return ids;
}

StoreResult<std::vector<UnitListing>> CollateralStore::list(int64_t now) const
{
    auto ids = unitIds();
    if (!ids) {
        return ids.error();
    }
    std::vector<UnitListing> listing;
    for (const UnitId& id : ids.value()) {
        UnitListing entry{id, std::nullopt, false, {}};
        if (auto read = readUnit(folder_, id); !read) {
            entry.problem = read.error().message;
        } else if (entry.dates = unitDates(read.value()); !entry.dates) {
            entry.problem = "no readable dates";
        } else {
            // The start counts and the end does not: with issued 100 and nextUpdate 200, a unit is
            // current at 100 and 199 but not at 200.
            entry.current = entry.dates->issued <= now && now < entry.dates->nextUpdate;
        }
        listing.push_back(std::move(entry));
    }
    return listing;
}

StoreResult<std::vector<Unit>> unitsFromCollateralFolder(const fs::path& folder)
{
    const auto loaded = host::loadCollateralFolder(folder);
    if (!loaded) {
        return StoreError{StoreFailure::Unreadable, loaded.error().message};
    }
    const host::Collateral& collateral = loaded.value();
    const auto fmspcField = documentMember(collateral.tcbInfo, "tcbInfo", "fmspc");
    const auto fmspc = fmspcField ? parseFmspc(*fmspcField) : std::nullopt;
    if (!fmspc) {
        return StoreError{StoreFailure::Malformed, "tcb_info.json in " + folder.string() + " names no FMSPC"};
    }
    const auto caType = crlIssuerCaType(collateral.pckCrl);
    if (!caType) {
        return StoreError{StoreFailure::Malformed, "pck_crl.pem in " + folder.string() +
                                                       " is issued by neither the platform nor the processor CA"};
    }
    std::vector<Unit> units;
    // The same unit list that collateralFor reads by, so units cut here are the ones a lookup for
    // this platform asks for.
    for (const UnitId& id : unitsForPlatform(*fmspc, *caType)) {
        units.push_back(unitFromCollateral(id, collateral));
    }
    return units;
}

} // namespace movra::zuv::collateral
