/*
 * Checks the store's folder at start, builds the fetcher that fills a miss, and renews ageing
 * units on a background thread. The fetcher and the refresh both start from upkeepDownloads() and
 * both work with a root certificate, the fetcher's read from an image and the refresh's handed to
 * its constructor. The thread repeats one round: list the store, pick the units due, refresh them,
 * log the counts, wait. The destructor reaches it through stopping_, which both ends the wait and
 * cancels a transfer under way.
 */
#include "CollateralUpkeep.h"

#include "appraisal/collateral/CollateralStore.h"
#include "appraisal/collateral/TrustRoot.h"
#include "appraisal/collateral/UnitFetch.h"

#include <ctime>
#include <system_error>

namespace movra::zuv::verifyd {

namespace {

namespace store = movra::zuv::collateral;

// Wall-clock time rather than a steady clock, because it is compared with the units' update dates.
int64_t currentDate()
{
    return static_cast<int64_t>(std::time(nullptr));
}

std::string_view statusName(store::FetchStatus status)
{
    switch (status) {
    case store::FetchStatus::Fetched:
        return "fetched";
    case store::FetchStatus::NotServed:
        return "not served";
    case store::FetchStatus::Unavailable:
        return "unavailable";
    case store::FetchStatus::Refused:
        return "refused";
    case store::FetchStatus::StoreFailed:
        return "store failed";
    case store::FetchStatus::WaitTimedOut:
        break;
    }
    return "wait timed out";
}

// The metrics' name of what a fetch came to.
FetchOutcome fetchOutcomeOf(store::FetchStatus status)
{
    // Unavailable, StoreFailed and WaitTimedOut are all counted as Failed; only the log line,
    // through statusName, keeps them apart.
    switch (status) {
    case store::FetchStatus::Fetched:
        return FetchOutcome::Fetched;
    case store::FetchStatus::NotServed:
        return FetchOutcome::NotFound;
    case store::FetchStatus::Refused:
        return FetchOutcome::Refused;
    default:
        return FetchOutcome::Failed;
    }
}

} // namespace

std::optional<std::string> storeProblem(const ServiceOptions& options)
{
    const std::filesystem::path& folder = options.store;
    std::error_code failure;
    if (options.upkeep.from && !std::filesystem::exists(folder, failure)) {
        // create_directories also returns false when there was nothing to make, so the error code
        // decides, not the result.
        if (std::filesystem::create_directories(folder, failure); failure) {
            return "--store " + folder.string() + ": cannot make the folder: " + failure.message();
        }
    }
    if (!std::filesystem::is_directory(folder, failure)) {
        return "--store " + folder.string() + ": no store there (not a folder" +
               (options.upkeep.from ? ")" : "; --collateral-service makes one)");
    }
    // Opening the folder is what a reader of the store does first.
    if (std::filesystem::directory_iterator(folder, failure); failure) {
        return "--store " + folder.string() + ": cannot read the folder: " + failure.message();
    }
    // A readable folder is not enough: the store must also be able to list its units.
    if (auto ids = store::CollateralStore(folder).unitIds(); !ids) {
        return "--store " + folder.string() + ": " + ids.error().message;
    }
    return std::nullopt;
}

store::DownloadSettings upkeepDownloads()
{
    store::DownloadSettings download;
    download.userAgent = "zuv-verifyd";
    return download;
}

std::variant<std::unique_ptr<store::PlatformFetcher>, std::string>
makeFetcher(const ServiceOptions& options, const std::filesystem::path& image, RequestLog& log, Metrics& metrics)
{
    auto root = store::trustedRootPem(image, std::nullopt);
    if (const auto* problem = std::get_if<store::TrustProblem>(&root)) {
        return "--collateral-service: " + problem->message;
    }
    store::PlatformFetchSettings settings;
    // options.upkeep.from must be set before this function is called; it is not checked here.
    settings.from = *options.upkeep.from;
    settings.download = upkeepDownloads();
    settings.fetchTimeout = std::chrono::seconds(options.upkeep.fetchTimeoutSeconds);
    settings.negativeCache = std::chrono::seconds(options.upkeep.negativeCacheSeconds);
    // The fetcher keeps this callback, which holds log and metrics by reference, so both must
    // outlive the fetcher.
    auto tell = [&log, &metrics](const store::Platform& platform, const store::FetchOutcome& outcome) {
        metrics.countFetch(fetchOutcomeOf(outcome.status));
        LogMember members[] = {
            {"fmspc", store::fmspcText(platform.fmspc)},
            {"caType", std::string(store::caTypeName(platform.caType))},
            {"outcome", std::string(statusName(outcome.status))},
            {"error", outcome.message},
        };
        // A fetch that succeeded logs the first three members; any other outcome adds the fourth,
        // the error.
        log.event("fetch", std::span(members, outcome.status == store::FetchStatus::Fetched ? 3 : 4));
    };
    return std::make_unique<store::PlatformFetcher>(options.store, std::get<std::string>(std::move(root)),
                                                    std::move(settings), std::move(tell));
}

// The thread logs through the reference kept here, so log must outlive this object.
BackgroundRefresh::BackgroundRefresh(const ServiceOptions& options, std::string rootCaPem, RequestLog& log)
    : store_(options.store), from_(options.upkeep.from.value_or(std::string())), rootCaPem_(std::move(rootCaPem)),
      interval_(options.upkeep.refreshIntervalSeconds), marginSeconds_(options.upkeep.refreshMarginSeconds), log_(log),
      thread_([this] { run(); })
{
}

BackgroundRefresh::~BackgroundRefresh()
{
    {
        // Set under the mutex so that the change cannot fall between run()'s check of stopping_
        // and its going to sleep, where the notification would be lost and join() would wait out
        // the interval.
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

// A round at start, so that a replica started on an old copy of the store catches up, then one
// every interval until stopped.
void BackgroundRefresh::run()
{
    std::unique_lock lock(mutex_);
    do {
        // The mutex is free during a round, so the destructor can set stopping_ at once instead of
        // after the downloads.
        lock.unlock();
        // An exception leaving the thread's function would end the process; caught here, it costs
        // one round and the next still runs.
        try {
            refreshOnce();
        } catch (...) {
            const LogMember members[] = {{"error", std::string("out of memory")}};
            log_.event("refresh", members);
        }
        // wait_for needs the lock held. It tests stopping_ before sleeping, so a stop during the
        // round ends the loop at once; a timeout returns false and starts another round. The
        // interval thus runs from the end of a round, not from its start.
        lock.lock();
    } while (!wake_.wait_for(lock, interval_, [this] { return stopping_.load(); }));
}

void BackgroundRefresh::refreshOnce()
{
    // One time serves the listing, the choice of due units and the trust check, so a long round
    // judges them all by the same moment.
    const int64_t now = currentDate();
    const store::CollateralStore collateralStore(store_);
    const auto listing = collateralStore.list(now);
    if (!listing) {
        LogMember members[] = {{"error", listing.error().message}};
        log_.event("refresh", members);
        return;
    }
    const std::vector<store::UnitId> due = store::dueUnits(listing.value(), now, marginSeconds_);
    if (due.empty()) {
        return;
    }
    store::DownloadSettings download = upkeepDownloads();
    // The downloader watches the flag itself; it stays valid because the destructor joins this
    // thread before the members go.
    download.cancelled = &stopping_;
    store::Downloader downloader(download);
    size_t written = 0;
    size_t unchanged = 0;
    size_t failed = 0;
    store::refreshUnits(collateralStore, downloader, from_, due, store::TrustSettings{rootCaPem_, now}, {},
                        [&](const store::UnitRefresh& outcome) {
                            if (!outcome.added) {
                                ++failed;
                                if (stopping_.load()) {
                                    return; // the service is stopping: the rest fail unfetched
                                }
                                LogMember members[] = {{"unit", store::unitName(outcome.unit)},
                                                       {"error", outcome.added.error().message()}};
                                log_.event("refresh failed", members);
                                return;
                            }
                            // These add up the entries of each unit's result, while failed counts
                            // units: a unit with 2 entries written and 1 unchanged adds 3 in all,
                            // so the totals need not add up to due.
                            written += outcome.added.value().written.size();
                            unchanged += outcome.added.value().unchanged.size();
                        });
    LogMember members[] = {
        {"due", uint64_t{due.size()}},
        {"written", uint64_t{written}},
        {"unchanged", uint64_t{unchanged}},
        {"failed", uint64_t{failed}},
    };
    log_.event("refresh", members);
}

} // namespace movra::zuv::verifyd
