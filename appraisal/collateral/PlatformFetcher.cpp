/*
 * Downloads one platform's collateral into the store and reports the result with two texts, a full
 * one and one fit for a client. fetchMissing passes fetchNow to the flights object, which decides
 * whether it runs; fetchNow does the work under one deadline, has outcomeOf translate a failure
 * and then tells the observer.
 */
#include "appraisal/collateral/PlatformFetcher.h"

#include "appraisal/collateral/UnitFetch.h"

namespace movra::zuv::collateral {

namespace {

// What went wrong with a download, as a client is told: the collateral service's address and
// libcurl's wording stay in the service's log.
std::string clientDetail(const DownloadFailure& failure)
{
    switch (failure.kind) {
    // Only these two kinds pass their own detail on; the rest are answered with fixed words.
    case DownloadFailureKind::ClientError:
    case DownloadFailureKind::ServerError:
        return failure.detail;
    case DownloadFailureKind::Timeout:
        return "timed out";
    case DownloadFailureKind::ConnectFailed:
        return "cannot connect";
    case DownloadFailureKind::Truncated:
        return "the body was cut short";
    case DownloadFailureKind::TooLarge:
        return "the body is larger than the limit for one item";
    case DownloadFailureKind::Cancelled:
        return "stopped";
    case DownloadFailureKind::Other:
        break;
    }
    return "the transfer failed";
}

FetchOutcome outcomeOf(const FetchError& error)
{
    if (const auto* failure = std::get_if<DownloadFailure>(&error.cause)) {
        // Only a client error counts as not served. A timeout, a server error or a cut-off body
        // gives Unavailable: a timeout on the QE identity tells the client "unit qe-identity:
        // timed out".
        const FetchStatus status =
            failure->kind == DownloadFailureKind::ClientError ? FetchStatus::NotServed : FetchStatus::Unavailable;
        return FetchOutcome{status, error.message(), "unit " + unitName(error.unit) + ": " + clientDetail(*failure),
                            false};
    }
    const StoreError& refusal = std::get<StoreError>(error.cause);
    switch (refusal.kind) {
    case StoreFailure::Refused:
    case StoreFailure::UnitMissing:
    case StoreFailure::Malformed:
        return FetchOutcome{FetchStatus::Refused, refusal.message, refusal.message, false};
    case StoreFailure::WriteFailed:
    case StoreFailure::Unreadable:
        break;
    }
    // The store's message names its folder, which a client is not told.
    return FetchOutcome{FetchStatus::StoreFailed, refusal.message, "the collateral store cannot be written", false};
}

} // namespace

// Members are initialised in the order the class declares them, so settings_ must stay declared
// before flights_, which takes its two durations from it.
PlatformFetcher::PlatformFetcher(std::filesystem::path store, std::string rootCaPem, PlatformFetchSettings settings,
                                 Observer fetched, FetchFlights::Clock clock)
    : store_(std::move(store)), rootCaPem_(std::move(rootCaPem)), settings_(std::move(settings)),
      fetched_(std::move(fetched)), flights_(settings_.fetchTimeout, settings_.negativeCache, std::move(clock))
{
}

FetchOutcome PlatformFetcher::fetchMissing(const Platform& platform, int64_t now) noexcept
{
    // An exception leaving a noexcept function would end the process, so it becomes an outcome
    // here. The lambda refers to the caller's platform and must not outlive this call.
    try {
        return flights_.obtain(platform, [this, &platform, now] { return fetchNow(platform, now); });
    } catch (...) {
        return FetchOutcome{FetchStatus::Unavailable, "the fetch failed: out of memory", "out of memory", false};
    }
}

FetchOutcome PlatformFetcher::fetchNow(const Platform& platform, int64_t now)
{
    DownloadSettings download = settings_.download;
    // The deadline is one fixed moment on the monotonic clock, taken as the fetch starts, whereas
    // `now` is the calendar time for checking the units. With 30 seconds allowed, an item that
    // takes 20 leaves 10 for all the others together.
    download.deadline = std::chrono::steady_clock::now() + settings_.fetchTimeout;
    Downloader downloader(download);
    const auto added = fetchPlatform(store_, downloader, settings_.from, platform.fmspc, platform.caType,
                                     TrustSettings{rootCaPem_, now});
    const FetchOutcome outcome = added ? FetchOutcome{FetchStatus::Fetched, {}, {}, false} : outcomeOf(added.error());
    // The observer is optional, and calling an empty std::function throws.
    if (fetched_) {
        fetched_(platform, outcome);
    }
    return outcome;
}

} // namespace movra::zuv::collateral
