#include "enclave/trusted/CheckDateGate.h"

namespace movra::zuv::enclave {

void CheckDateGate::enter(int64_t checkDate)
{
    std::unique_lock lock(mutex_);
    if (queue_.empty() && (callsInFlight_ == 0 || dateInFlight_ == checkDate)) {
        dateInFlight_ = checkDate;
        ++callsInFlight_;
        return;
    }
    // Counted in flight by the call that admits it.
    Waiter waiter{checkDate, false};
    queue_.push_back(&waiter);
    admitted_.wait(lock, [&] { return waiter.admitted; });
}

void CheckDateGate::leave()
{
    std::lock_guard lock(mutex_);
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

} // namespace movra::zuv::enclave
