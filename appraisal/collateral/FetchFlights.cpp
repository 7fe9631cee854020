/*
 * Gives each platform one fetch at a time and answers the other requests for it from that fetch's
 * outcome. obtain looks first for a remembered failure, then for a running flight, and only then
 * starts one. mutex_ covers all of this state but is released while fetch() runs. A success is not
 * remembered, so the next request after it fetches again.
 */
#include "appraisal/collateral/FetchFlights.h"

#include <algorithm>

namespace movra::zuv::collateral {

FetchFlights::FetchFlights(std::chrono::milliseconds waitLimit, std::chrono::milliseconds rememberFailure, Clock clock,
                           size_t maxRemembered)
    : waitLimit_(waitLimit), rememberFailure_(rememberFailure), clock_(std::move(clock)), maxRemembered_(maxRemembered)
{
}

FetchOutcome FetchFlights::obtain(const Platform& platform, const Fetch& fetch)
{
    std::unique_lock lock(mutex_);
    if (const auto failed = failures_.find(platform); failed != failures_.end()) {
        if (clock_() < failed->second.until) {
            FetchOutcome outcome = failed->second.outcome;
            outcome.remembered = true;
            return outcome;
        }
        failures_.erase(failed);
    }
    if (const auto running = running_.find(platform); running != running_.end()) {
        // The copied pointer keeps the flight alive after the fetching thread erases it from
        // running_.
        const std::shared_ptr<Flight> flight = running->second;
        ++waiting_;
        const bool done = finished_.wait_for(lock, waitLimit_, [&flight] { return flight->done; });
        --waiting_;
        if (done) {
            return flight->outcome;
        }
        return FetchOutcome{FetchStatus::WaitTimedOut,
                            "the fetch of the platform's collateral did not end within the wait limit",
                            "the quote's collateral is still being fetched", false};
    }
    const auto flight = std::make_shared<Flight>();
    running_.emplace(platform, flight);
    ++started_;
    // Held during fetch(), the lock would make other platforms' requests queue behind this one.
    lock.unlock();
    FetchOutcome outcome;
    try {
        outcome = fetch();
    } catch (...) {
        outcome = FetchOutcome{FetchStatus::Unavailable, "the fetch failed: out of memory", "out of memory", false};
    }
    lock.lock();
    // Ending the flight and remembering its failure happen under one lock, so no request slips in
    // between and starts a second fetch.
    flight->done = true;
    flight->outcome = outcome;
    running_.erase(platform);
    if (outcome.status != FetchStatus::Fetched) {
        remember(platform, outcome);
    }
    lock.unlock();
    finished_.notify_all();
    return outcome;
}

void FetchFlights::remember(const Platform& platform, const FetchOutcome& outcome)
{
    // A limit of 0 would let min_element below run on an empty map, and erasing end() is
    // undefined.
    if (rememberFailure_.count() <= 0 || maxRemembered_ == 0) {
        return;
    }
    const auto now = clock_();
    // When full, forgotten entries go first; if none has run out, the one nearest its end makes
    // room.
    if (failures_.size() >= maxRemembered_) {
        std::erase_if(failures_, [now](const auto& entry) { return entry.second.until <= now; });
    }
    if (failures_.size() >= maxRemembered_) {
        failures_.erase(std::min_element(failures_.begin(), failures_.end(),
                                         [](const auto& a, const auto& b) { return a.second.until < b.second.until; }));
    }
    failures_.insert_or_assign(platform, Remembered{now + rememberFailure_, outcome});
}

size_t FetchFlights::fetchesStarted() const
{
    const std::lock_guard lock(mutex_);
    return started_;
}

size_t FetchFlights::waiting() const
{
    const std::lock_guard lock(mutex_);
    return waiting_;
}

} // namespace movra::zuv::collateral
