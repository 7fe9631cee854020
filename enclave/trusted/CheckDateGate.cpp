/*
 * One mutex guards the counts and the queue: enter() either counts its own call or queues a
 * Waiter, and leave() counts the waiters it admits before they wake.
 */
#include "enclave/trusted/CheckDateGate.h"

namespace movra::zuv::enclave {

void CheckDateGate::enter(int64_t checkDate)
{
    std::unique_lock lock(mutex_);
    if (queue_.empty() && (callsInFlight_ == 0 || dateInFlight_ == checkDate)) {
        dateInFlight_ = checkDate;
        ++callsInFlight_;
        changed_.notify_all();
        return;
    }
    // Counted in flight by the call that admits it.
    Waiter waiter{checkDate, false};
    // The queue points into this stack frame; leave() pops the entry under the mutex before this
    // call can return.
    queue_.push_back(&waiter);
    changed_.notify_all();
    admitted_.wait(lock, [&] { return waiter.admitted; });
}

void CheckDateGate::leave()
{
    std::lock_guard lock(mutex_);
    // Notifying before the counts change is enough, since a woken waitUntil() needs the mutex and
    // so reads the final counts.
    changed_.notify_all();
    if (--callsInFlight_ != 0 || queue_.empty()) {
        return;
    }
    dateInFlight_ = queue_.front()->checkDate;
    while (!queue_.empty() && queue_.front()->checkDate == dateInFlight_) {
        queue_.front()->admitted = true;
        ++callsInFlight_;
        queue_.pop_front();
    }
    admitted_.notify_all();
}

CheckDateGate::Occupancy CheckDateGate::occupancy()
{
    std::lock_guard lock(mutex_);
    return occupancyLocked();
}

} // namespace movra::zuv::enclave
