#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

namespace movra::zuv::enclave {

// Admits verify calls so that calls in flight always share one expiration check date: the
// library's remembered check times are process-wide, and a call that saw them change under it
// would have to fail. Calls for the date in flight run in parallel; a call for another date waits
// until the calls in flight have left. Admission is first come, first served, so a steady stream
// of calls for one date cannot starve a call for another.
class CheckDateGate {
public:
    // Blocks until the call may run with this date.
    void enter(int64_t checkDate);
    // Ends a call admitted by enter().
    void leave();

private:
    std::mutex mutex_;
    std::condition_variable admitted_;
    std::deque<uint64_t> queue_; // tickets of the waiting calls, oldest first
    uint64_t nextTicket_ = 0;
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
