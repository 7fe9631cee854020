/*
 * Carries out the import, fetch, refresh and list commands on a store of collateral units. The
 * three that change the store first settle their input, then build the trust settings, and only
 * then call the store library, whose errors come back as values and are turned into exit statuses
 * here. Listing needs no trust settings. Failures and per-unit lines go to the context's err
 * stream, results and summaries to out.
 */
#include "Commands.h"

#include "ExitCodes.h"
#include "ListOutput.h"
#include "appraisal/collateral/CollateralStore.h"
#include "appraisal/collateral/FreshnessTimeline.h"
#include "appraisal/collateral/StoreWriter.h"
#include "appraisal/collateral/TrustRoot.h"
#include "appraisal/collateral/UnitFetch.h"
#include "zuv/host/Enclave.hpp"
#include "zuv/host/Files.hpp"

#include <algorithm>
#include <variant>

namespace movra::zuv::tools::collateral {

namespace store = movra::zuv::collateral;

namespace {

// The switch has no default, so a compiler that warns about unhandled enumerators points here when
// a StoreFailure is added. Missing, unreadable and malformed units share one status because each
// is a problem with the input.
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

// The cause is either a download failure or a store error. std::get would throw on anything else,
// and in a noexcept function that ends the process, so a further alternative needs its own branch
// here.
int exitFor(const store::FetchError& error) noexcept
{
    if (std::holds_alternative<store::DownloadFailure>(error.cause)) {
        return EXIT_DOWNLOAD;
    }
    return exitFor(std::get<store::StoreError>(error.cause).kind);
}

// Hands the exit code straight back, so that a caller can print and leave in one return statement.
int report(const CommandContext& context, const std::string& message, int exitCode)
{
    *context.err << "zuv-collateral: " << message << "\n";
    return exitCode;
}

// On nullopt the message is already printed; callers only return EXIT_TRUST and must not report
// again.
std::optional<store::TrustSettings> trustFor(const CommandContext& context)
{
    auto root = store::trustedRootPem(context.image, context.rootCaFile);
    if (const auto* problem = std::get_if<store::TrustProblem>(&root)) {
        report(context, problem->message, EXIT_TRUST);
        return std::nullopt;
    }
    // The settings carry the same context.now that refresh and list date their units by, so one
    // run works with a single date throughout.
    return store::TrustSettings{std::get<std::string>(std::move(root)), context.now};
}

// The FMSPC and CA type of the quote, through the enclave's FMSPC call.
std::variant<FetchTarget, int> platformOfQuote(const CommandContext& context, const std::filesystem::path& quote)
{
    // The int alternative of the result is an exit status whose message has already been printed.
    const auto bytes = host::readFileBytes(quote);
    if (!bytes) {
        return report(context, bytes.error().message, EXIT_INPUT);
    }
    // Reading a quote needs the enclave itself, so an image that does not load stops the command
    // with EXIT_TRUST even when --root-ca supplies the certificate.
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
    // An unknown text is an error; falling through would leave FetchTarget's default, Platform,
    // and fetch for the wrong CA.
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

// A counter that redraws itself on one terminal line. It keeps a reference to the context, which
// must outlive it, and its destructor ends the line so that later output starts on a fresh one.
class ProgressLine {
public:
    ProgressLine(const CommandContext& context, size_t total) : context_(context), total_(total) {}
    ~ProgressLine()
    {
        // Without the shown_ test, a line that was never drawn would still leave a blank one
        // behind.
        if (context_.progress && shown_) {
            *context_.err << "\n";
        }
    }
    void show(size_t done)
    {
        // The carriage return moves back to the line start without erasing, which works because
        // the text does not shrink while the count grows: "9/12" is covered by "10/12". The flush
        // is needed as no newline follows.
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
    // The folder is read before the trust anchor, so a bad folder is reported as such even if the
    // anchor is unusable too.
    auto units = store::unitsFromCollateralFolder(folder);
    if (!units) {
        return report(context, units.error().message, exitFor(units.error().kind));
    }
    const auto trust = trustFor(context);
    if (!trust) {
        return EXIT_TRUST;
    }
    // Both texts are for the summary only and must be collected before the units are moved into
    // addUnits. Each stays empty if the folder yields no unit of its kind.
    std::string fmspc;
    std::string caType;
    for (const store::Unit& unit : units.value()) {
        if (unit.id.kind == store::UnitKind::TcbInfo) {
            fmspc = store::fmspcText(unit.id.fmspc);
        } else if (unit.id.kind == store::UnitKind::PckCrl) {
            caType = store::caTypeName(unit.id.caType);
        }
    }
    // Moving the result selects the rvalue overload of value(), which gives up the vector instead
    // of copying it; units must not be read after this call.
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
    // Starts from the platform given by the caller; a quote, if present, replaces the FMSPC and CA
    // type completely.
    FetchTarget target = requested;
    if (requested.quote) {
        auto platform = platformOfQuote(context, *requested.quote);
        // Already reported by platformOfQuote, so the status is only passed on.
        if (const int* exitCode = std::get_if<int>(&platform)) {
            return *exitCode;
        }
        target = std::get<FetchTarget>(platform);
    }
    const auto trust = trustFor(context);
    if (!trust) {
        return EXIT_TRUST;
    }
    store::Downloader downloader(context.download);
    const auto added = store::fetchPlatform(store::CollateralStore(context.store), downloader, from, target.fmspc,
                                            target.caType, *trust, [&context](const store::UnitId& id) {
                                                if (context.verbose) {
                                                    *context.err << "zuv-collateral: fetched " << store::unitName(id)
                                                                 << "\n";
                                                }
                                            });
    if (!added) {
        return report(context, added.error().message(), exitFor(added.error()));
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
    // Listing comes first because the due units are picked from it; a store that cannot be listed
    // ends the command before trust or network is touched.
    auto listing = collateralStore.list(context.now);
    if (!listing) {
        return report(context, listing.error().message, exitFor(listing.error().kind));
    }
    const auto trust = trustFor(context);
    if (!trust) {
        return EXIT_TRUST;
    }
    const std::vector<store::UnitId> due = store::dueUnits(listing.value(), context.now, marginSeconds);
    // The root CA CRL comes first in the listing, so that the others are checked against its update.
    store::Downloader downloader(context.download);
    ProgressLine progress(context, due.size());
    // Folded over all outcomes in the callback below. A refusal (1) followed by a download failure
    // (2) ends as 2; a write failure (6) followed by a refusal stays 6, but a later download
    // failure turns it into 2.
    int exitCode = EXIT_DONE;
    size_t refreshed = 0;
    // Both callbacks capture locals by reference, among them the progress line, the exit code and
    // the counter, so those must stay declared ahead of this call.
    store::refreshUnits(
        collateralStore, downloader, from, due, *trust, [&progress](size_t i, size_t) { progress.show(i); },
        [&](const store::UnitRefresh& outcome) {
            if (!outcome.added) {
                const int failed = exitFor(outcome.added.error());
                report(context, outcome.added.error().message(), failed);
                // A download failure decides the status; a refusal only when nothing failed before.
                exitCode = failed == EXIT_DOWNLOAD || exitCode == EXIT_DONE ? failed : exitCode;
                // Leaves only this callback. It has no result, so one failed unit cannot stop the
                // run from here.
                return;
            }
            // Counts every unit that did not fail, including those the store already held
            // unchanged; only units with something written get the verbose "refreshed" line.
            ++refreshed;
            tellUnchanged(context, outcome.added.value());
            if (context.verbose && !outcome.added.value().written.empty()) {
                *context.err << "zuv-collateral: refreshed " << store::unitName(outcome.unit) << "\n";
            }
        });
    // Brings the counter to its total, such as 3/3, or 0/0 when nothing is due.
    progress.show(due.size());
    if (!context.quiet) {
        *context.out << "refreshed " << refreshed << " of " << due.size() << " due units (" << listing.value().size()
                     << " in " << context.store.string() << ")\n";
    }
    return exitCode;
}

int runList(const CommandContext& context, ListFormat format, int64_t marginSeconds)
{
    // The error_code overload makes a path that cannot be examined count as "no store" instead of
    // throwing.
    std::error_code failure;
    if (!std::filesystem::is_directory(context.store, failure)) {
        return report(context, "no store at " + context.store.string(), EXIT_INPUT);
    }
    const auto listing = store::CollateralStore(context.store).list(context.now);
    if (!listing) {
        return report(context, listing.error().message, exitFor(listing.error().kind));
    }
    // Only the HTML page uses marginSeconds; the text and JSON forms ignore it.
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
