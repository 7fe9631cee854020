/*
 * Downloads units from a collateral service and passes them to addUnits. Both routes use
 * downloadUnit, which builds each address with unitUrl and gives up at the first file that fails.
 * fetchPlatform gathers a platform's units and adds them in a single call, whereas refreshUnits
 * downloads and adds one unit at a time and records an outcome for each. dueUnits picks from a
 * listing the units worth refreshing.
 */
#include "appraisal/collateral/UnitFetch.h"

namespace movra::zuv::collateral {

std::string FetchError::message() const
{
    if (const auto* failure = std::get_if<DownloadFailure>(&cause)) {
        return "cannot fetch unit " + unitName(unit) + ": " + failure->message;
    }
    return std::get<StoreError>(cause).message;
}

std::string unitUrl(std::string_view from, const UnitId& id, std::string_view file)
{
    // Stripping every trailing slash keeps the join to exactly one: "base", "base/" and "base//"
    // give the same URL.
    while (!from.empty() && from.back() == '/') {
        from.remove_suffix(1);
    }
    return std::string(from) + "/" + unitFolder(id).generic_string() + "/" + std::string(file);
}

std::variant<Unit, DownloadFailure> downloadUnit(Downloader& downloader, std::string_view from, const UnitId& id)
{
    // The texts are appended in unitFiles order, the order in which they are later read by index.
    // On a failure the files already fetched are dropped with the unit.
    Unit unit{id, {}};
    for (const UnitFile& file : unitFiles(id.kind)) {
        auto body = downloader.get(unitUrl(from, id, file.name));
        if (auto* failure = std::get_if<DownloadFailure>(&body)) {
            return std::move(*failure);
        }
        unit.texts.push_back(std::get<std::string>(std::move(body)));
    }
    return unit;
}

FetchResult<AddedUnits> fetchPlatform(const CollateralStore& store, Downloader& downloader, std::string_view from,
                                      const Fmspc& fmspc, CaType caType, const TrustSettings& trust,
                                      const std::function<void(const UnitId&)>& fetched)
{
    std::vector<Unit> units;
    for (const UnitId& id : unitsForPlatform(fmspc, caType)) {
        auto unit = downloadUnit(downloader, from, id);
        if (auto* failure = std::get_if<DownloadFailure>(&unit)) {
            return FetchError{id, std::move(*failure)};
        }
        if (fetched) {
            fetched(id);
        }
        units.push_back(std::get<Unit>(std::move(unit)));
    }
    auto added = addUnits(store, std::move(units), trust);
    if (!added) {
        // One call adds all the units, so its error is not tied to an id here. The TCB
        // information's id is filled in, and message() shows the store's own text without that id.
        return FetchError{UnitId::tcbInfo(fmspc), added.error()};
    }
    return std::move(added).value();
}

std::vector<UnitId> dueUnits(std::span<const UnitListing> listing, int64_t now, int64_t marginSeconds)
{
    std::vector<UnitId> due;
    for (const UnitListing& entry : listing) {
        // With now 1000 and a margin of 300, a next update of 1300 is due (1300 - 300 <= 1000) and
        // one of 1301 is not.
        if (!entry.dates || entry.dates->nextUpdate - marginSeconds <= now) {
            due.push_back(entry.id);
        }
    }
    return due;
}

std::vector<UnitRefresh> refreshUnits(const CollateralStore& store, Downloader& downloader, std::string_view from,
                                      std::span<const UnitId> units, const TrustSettings& trust,
                                      const std::function<void(size_t, size_t)>& before,
                                      const std::function<void(const UnitRefresh&)>& after)
{
    std::vector<UnitRefresh> outcomes;
    for (size_t i = 0; i < units.size(); ++i) {
        if (before) {
            before(i, units.size());
        }
        // A FetchResult has to hold something from the start; both branches below overwrite this
        // error before anyone sees it.
        UnitRefresh outcome{units[i], FetchError{units[i], StoreError{}}};
        auto unit = downloadUnit(downloader, from, units[i]);
        if (auto* failure = std::get_if<DownloadFailure>(&unit)) {
            outcome.added = FetchError{units[i], std::move(*failure)};
        } else {
            // A batch of one confines a refusal to this unit, and the loop goes on with the next.
            std::vector<Unit> one;
            one.push_back(std::get<Unit>(std::move(unit)));
            if (auto added = addUnits(store, std::move(one), trust); added) {
                outcome.added = std::move(added).value();
            } else {
                outcome.added = FetchError{units[i], added.error()};
            }
        }
        // The callback has to run before the outcome is moved into the list.
        if (after) {
            after(outcome);
        }
        outcomes.push_back(std::move(outcome));
    }
    return outcomes;
}

} // namespace movra::zuv::collateral
