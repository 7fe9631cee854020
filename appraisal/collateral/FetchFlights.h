// One fetch at a time for each platform: the requests that need a platform's collateral while it
// is being fetched wait for that fetch and share its outcome, and a failed fetch is remembered for
// a while, so that a flood of requests for a platform that the collateral service cannot give
// makes one fetch, not one each.
#pragma once

#include "appraisal/collateral/StoreLayout.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace movra::zuv::collateral {

// A platform: the FMSPC and the CA type of its PCK certificates.
struct Platform {
    Fmspc fmspc{};
    CaType caType = CaType::Platform;

    auto operator<=>(const Platform&) const = default;
};

enum class FetchStatus {
    Fetched,      // the four units are in the store
    NotServed,    // the collateral service answered a client error (4xx) for a unit: it has none
    Unavailable,  // the collateral service could not be reached, failed (5xx), timed out or sent a bad body
    Refused,      // a unit does not verify, or is older than the store's
    StoreFailed,  // the store could not be written or locked
    WaitTimedOut, // another request's fetch of the platform did not end within the wait limit
};

struct FetchOutcome {
    FetchStatus status = FetchStatus::Fetched;
    std::string message;     // for the service's log: names the unit and, for a download, its URL
    std::string unitMessage; // for a client: names the unit, not the collateral service's URL
    bool remembered = false; // the outcome of an earlier fetch, answered without fetching
};

class FetchFlights {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    using Fetch = std::function<FetchOutcome()>;

    // Failures are remembered for rememberFailure by `clock` (a test passes its own); a request
    // waits for another's fetch for at most waitLimit. At most maxRemembered failures are kept.
    FetchFlights(std::chrono::milliseconds waitLimit, std::chrono::milliseconds rememberFailure, Clock clock,
                 size_t maxRemembered = 4096);
    FetchFlights(const FetchFlights&) = delete;
    FetchFlights& operator=(const FetchFlights&) = delete;

    // The outcome of fetch() for the platform: a remembered failure when one is not yet forgotten;
    // else that of the fetch under way, waited for up to the wait limit (WaitTimedOut past it);
    // else fetch() is called on this thread, its outcome handed to those waiting and, when a
    // failure, remembered. An exception from fetch() is an Unavailable outcome.
    FetchOutcome obtain(const Platform& platform, const Fetch& fetch);

    // Fetches started since the flights were made.
    size_t fetchesStarted() const;
    // Requests waiting for another's fetch now.
    size_t waiting() const;

private:
    struct Flight {
        bool done = false;
        FetchOutcome outcome;
    };
    struct Remembered {
        std::chrono::steady_clock::time_point until;
        FetchOutcome outcome;
    };

    void remember(const Platform& platform, const FetchOutcome& outcome);

    const std::chrono::milliseconds waitLimit_;
    const std::chrono::milliseconds rememberFailure_;
    const Clock clock_;
    const size_t maxRemembered_;
    mutable std::mutex mutex_;
    std::condition_variable finished_;
    std::map<Platform, std::shared_ptr<Flight>> running_;
    std::map<Platform, Remembered> failures_;
    size_t started_ = 0;
    size_t waiting_ = 0;
};

} // namespace movra::zuv::collateral
