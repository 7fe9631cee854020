#include "Commands.h"

#include "ExitCodes.h"
#include "ListOutput.h"
#include "TrustSource.h"
#include "appraisal/collateral/CollateralStore.h"
#include "appraisal/collateral/FreshnessTimeline.h"
#include "appraisal/collateral/StoreWriter.h"
#include "zuv/host/Enclave.hpp"
#include "zuv/host/Files.hpp"

#include <algorithm>
#include <variant>

namespace movra::zuv::tools::collateral {

namespace store = movra::zuv::collateral;

namespace {

int exitFor(store::StoreFailure failure) noexcept
{
    switch (failure) {
    case store::StoreFailure::Refused:
        return EXIT_REFUSED;
    case store::StoreFailure::WriteFailed:
        return EXIT_STORE_WRITE;
    case store::StoreFailure::UnitMissing:
    case store::StoreFailure::Unreadable:
    case store::StoreFailure::Malformed:
        break;
    }
    return EXIT_INPUT;
}

int report(const CommandContext& context, const std::string& message, int exitCode)
{
    *context.err << "zuv-collateral: " << message << "\n";
    return exitCode;
}

std::optional<store::TrustSettings> trustFor(const CommandContext& context)
{
    auto root = trustedRootPem(context.image, context.rootCaFile);
    if (const auto* problem = std::get_if<TrustProblem>(&root)) {
        report(context, problem->message, EXIT_TRUST);
        return std::nullopt;
    }
    return store::TrustSettings{std::get<std::string>(std::move(root)), context.now};
}

std::string unitUrl(std::string from, const store::UnitId& id, std::string_view file)
{
    while (!from.empty() && from.back() == '/') {
        from.pop_back();
    }
    return from + "/" + store::unitFolder(id).generic_string() + "/" + std::string(file);
}

// Every file of a unit from the service, or the first download that failed.
std::variant<store::Unit, DownloadFailure> downloadUnit(Downloader& downloader, const std::string& from,
                                                        const store::UnitId& id)
{
    store::Unit unit{id, {}};
    for (const store::UnitFile& file : store::unitFiles(id.kind)) {
        auto body = downloader.get(unitUrl(from, id, file.name));
        if (auto* failure = std::get_if<DownloadFailure>(&body)) {
            return std::move(*failure);
        }
        unit.texts.push_back(std::get<std::string>(std::move(body)));
    }
    return unit;
}

// The FMSPC and CA type of the quote, through the enclave's FMSPC call.
std::variant<FetchTarget, int> platformOfQuote(const CommandContext& context, const std::filesystem::path& quote)
{
    const auto bytes = host::readFileBytes(quote);
    if (!bytes) {
        return report(context, bytes.error().message, EXIT_INPUT);
    }
    const auto enclave = host::Enclave::open(context.image);
    if (!enclave) {
        return report(context,
                      "cannot load the enclave image " + context.image.string() + ": " + enclave.error().message,
                      EXIT_TRUST);
    }
    const auto platform = enclave.value().fmspcAndCaType(bytes.value());
    if (!platform) {
        return report(context,
                      "cannot read the FMSPC and CA type of " + quote.string() + ": " + platform.error().message,
                      EXIT_INPUT);
    }
    const auto caType = store::parseCaType(platform.value().caType);
    if (!caType) {
        return report(context, "the enclave answered an unknown CA type for " + quote.string(), EXIT_INPUT);
    }
    return FetchTarget{quote, platform.value().fmspc, *caType};
}

// With --verbose, the units the store already held as they came.
void tellUnchanged(const CommandContext& context, const store::AddedUnits& added)
{
    if (context.verbose) {
        for (const store::UnitId& id : added.unchanged) {
            *context.err << "zuv-collateral: " << store::unitName(id) << " unchanged\n";
        }
    }
}

class ProgressLine {
public:
    ProgressLine(const CommandContext& context, size_t total) : context_(context), total_(total) {}
    ~ProgressLine()
    {
        if (context_.progress && shown_) {
            *context_.err << "\n";
        }
    }
    void show(size_t done)
    {
        if (context_.progress) {
            *context_.err << "\rrefresh: " << done << "/" << total_ << " units" << std::flush;
            shown_ = true;
        }
    }

private:
    const CommandContext& context_;
    size_t total_;
    bool shown_ = false;
};

} // namespace

int runImport(const CommandContext& context, const std::filesystem::path& folder)
{
    auto units = store::unitsFromCollateralFolder(folder);
    if (!units) {
        return report(context, units.error().message, exitFor(units.error().kind));
    }
    const auto trust = trustFor(context);
    if (!trust) {
        return EXIT_TRUST;
    }
    std::string fmspc;
    std::string caType;
    for (const store::Unit& unit : units.value()) {
        if (unit.id.kind == store::UnitKind::TcbInfo) {
            fmspc = store::fmspcText(unit.id.fmspc);
        } else if (unit.id.kind == store::UnitKind::PckCrl) {
            caType = store::caTypeName(unit.id.caType);
        }
    }
    const auto added = store::addUnits(store::CollateralStore(context.store), std::move(units).value(), *trust);
    if (!added) {
        return report(context, added.error().message, exitFor(added.error().kind));
    }
    tellUnchanged(context, added.value());
    if (!context.quiet) {
        *context.out << "imported the collateral of FMSPC " << fmspc << " (" << caType << " CA) into "
                     << context.store.string() << "\n";
    }
    return EXIT_DONE;
}

int runFetch(const CommandContext& context, const std::string& from, const FetchTarget& requested)
{
    FetchTarget target = requested;
    if (requested.quote) {
        auto platform = platformOfQuote(context, *requested.quote);
        if (const int* exitCode = std::get_if<int>(&platform)) {
            return *exitCode;
        }
        target = std::get<FetchTarget>(platform);
    }
    const auto trust = trustFor(context);
    if (!trust) {
        return EXIT_TRUST;
    }
    Downloader downloader(context.download);
    std::vector<store::Unit> units;
    for (const store::UnitId& id : store::unitsForPlatform(target.fmspc, target.caType)) {
        auto unit = downloadUnit(downloader, from, id);
        if (const auto* failure = std::get_if<DownloadFailure>(&unit)) {
            return report(context, "cannot fetch unit " + store::unitName(id) + ": " + failure->message, EXIT_DOWNLOAD);
        }
        if (context.verbose) {
            *context.err << "zuv-collateral: fetched " << store::unitName(id) << "\n";
        }
        units.push_back(std::get<store::Unit>(std::move(unit)));
    }
    const auto added = store::addUnits(store::CollateralStore(context.store), std::move(units), *trust);
    if (!added) {
        return report(context, added.error().message, exitFor(added.error().kind));
    }
    tellUnchanged(context, added.value());
    if (!context.quiet) {
        *context.out << "fetched the collateral of FMSPC " << store::fmspcText(target.fmspc) << " ("
                     << store::caTypeName(target.caType) << " CA) into " << context.store.string() << "\n";
    }
    return EXIT_DONE;
}

int runRefresh(const CommandContext& context, const std::string& from, int64_t marginSeconds)
{
    const store::CollateralStore collateralStore(context.store);
    auto listing = collateralStore.list(context.now);
    if (!listing) {
        return report(context, listing.error().message, exitFor(listing.error().kind));
    }
    const auto trust = trustFor(context);
    if (!trust) {
        return EXIT_TRUST;
    }
    std::vector<store::UnitId> due;
    for (const store::UnitListing& entry : listing.value()) {
        if (!entry.dates || entry.dates->nextUpdate - marginSeconds <= context.now) {
            due.push_back(entry.id);
        }
    }
    // The root CA CRL comes first in the listing, so that the others are checked against its update.
    Downloader downloader(context.download);
    ProgressLine progress(context, due.size());
    int exitCode = EXIT_DONE;
    size_t refreshed = 0;
    for (size_t i = 0; i < due.size(); ++i) {
        progress.show(i);
        auto unit = downloadUnit(downloader, from, due[i]);
        if (const auto* failure = std::get_if<DownloadFailure>(&unit)) {
            report(context, "cannot fetch unit " + store::unitName(due[i]) + ": " + failure->message, EXIT_DOWNLOAD);
            exitCode = EXIT_DOWNLOAD;
            continue;
        }
        std::vector<store::Unit> one;
        one.push_back(std::get<store::Unit>(std::move(unit)));
        const auto added = store::addUnits(collateralStore, std::move(one), *trust);
        if (!added) {
            report(context, added.error().message, exitFor(added.error().kind));
            exitCode = exitCode == EXIT_DONE ? exitFor(added.error().kind) : exitCode;
            continue;
        }
        ++refreshed;
        tellUnchanged(context, added.value());
        if (context.verbose && !added.value().written.empty()) {
            *context.err << "zuv-collateral: refreshed " << store::unitName(due[i]) << "\n";
        }
    }
    progress.show(due.size());
    if (!context.quiet) {
        *context.out << "refreshed " << refreshed << " of " << due.size() << " due units (" << listing.value().size()
                     << " in " << context.store.string() << ")\n";
    }
    return exitCode;
}

int runList(const CommandContext& context, ListFormat format, int64_t marginSeconds)
{
    std::error_code failure;
    if (!std::filesystem::is_directory(context.store, failure)) {
        return report(context, "no store at " + context.store.string(), EXIT_INPUT);
    }
    const auto listing = store::CollateralStore(context.store).list(context.now);
    if (!listing) {
        return report(context, listing.error().message, exitFor(listing.error().kind));
    }
    switch (format) {
    case ListFormat::Json:
        *context.out << listingJson(listing.value(), context.now);
        break;
    case ListFormat::Html:
        *context.out << store::freshnessPage(context.store.string(), listing.value(), context.now, marginSeconds);
        break;
    case ListFormat::Text:
        *context.out << listingText(listing.value(), context.now);
        break;
    }
    return EXIT_DONE;
}

} // namespace movra::zuv::tools::collateral
