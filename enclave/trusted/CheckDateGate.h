#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

namespace movra::zuv::enclave {

// Admits verify calls so that calls in flight always share one expiration check date: the
// library's remembered check times are process-wide, and a call that saw them change under it
// would have to fail. Calls for the date in flight run in parallel and enter at once while nobody
// waits. A call for another date waits until the calls in flight have left; calls that come after
// it wait behind it whatever their date, so a steady stream of calls for one date cannot starve a
// call for another (first come, first served). When the last call in flight leaves, the first
// waiting call is admitted together with every call for the same date queued right behind it, all
// in one step: admission never passes from one woken thread to the next, which would turn every
// later call into a hand-over through the scheduler.
class CheckDateGate {
public:
    // Blocks until the call may run with this date.
    void enter(int64_t checkDate);
    // Ends a call admitted by enter().
    void leave();

    // How many calls wait and how many are admitted, read at one instant.
    struct Occupancy {
        uint64_t waiting = 0;
        uint64_t inFlight = 0;
    };
    Occupancy occupancy();
    // Blocks until reached(occupancy) holds or the timeout passes, and tells whether it held. Lets a
    // test order its callers by what the gate has done rather than by sleeping.
    template <typename Predicate>
    bool waitUntil(Predicate reached, std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return reached(occupancyLocked()); });
    }

private:
    struct Waiter {
        int64_t checkDate;
        bool admitted;
    };

    Occupancy occupancyLocked() const { return {queue_.size(), callsInFlight_}; }

    std::mutex mutex_;
    std::condition_variable admitted_;
    std::condition_variable changed_; // notified whenever the occupancy changes
    std::deque<Waiter*> queue_;       // the waiting calls, oldest first; always empty while no call is in flight
    int64_t dateInFlight_ = 0;
    uint64_t callsInFlight_ = 0;
};

// Holds a call inside the gate for its lifetime.
class CheckDateGateEntry {
public:
    CheckDateGateEntry(CheckDateGate& gate, int64_t checkDate) : gate_(gate) { gate_.enter(checkDate); }
    ~CheckDateGateEntry() { gate_.leave(); }
    CheckDateGateEntry(const CheckDateGateEntry&) = delete;
    CheckDateGateEntry& operator=(const CheckDateGateEntry&) = delete;

private:
    CheckDateGate& gate_;
};

} // namespace movra::zuv::enclave
