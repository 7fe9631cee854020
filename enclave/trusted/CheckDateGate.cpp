#include "enclave/trusted/CheckDateGate.h"

namespace movra::zuv::enclave {

void CheckDateGate::enter(int64_t checkDate)
{
    std::unique_lock lock(mutex_);
    const uint64_t ticket = nextTicket_++;
    queue_.push_back(ticket);
    admitted_.wait(lock,
                   [&] { return queue_.front() == ticket && (callsInFlight_ == 0 || dateInFlight_ == checkDate); });
    queue_.pop_front();
    dateInFlight_ = checkDate;
    ++callsInFlight_;
    // The next caller in line may share this date.
    admitted_.notify_all();
}

void CheckDateGate::leave()
{
    std::lock_guard lock(mutex_);
    if (--callsInFlight_ == 0) {
        admitted_.notify_all();
    }
}

} // namespace movra::zuv::enclave
