// The host's side of the enclave's thread events (outside calls 1 to 4): one event per waiter
// address; a wake sets it, a wait blocks until it is set and clears it.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace movra::zuv::host {

class ThreadEvents {
public:
    // Blocks until waiter's event is set, then clears it. Throws std::bad_alloc when the event
    // cannot be made.
    void wait(const void* waiter);
    // Sets waiter's event and wakes its waiting thread. Throws std::bad_alloc as wait.
    void wake(const void* waiter);

private:
    struct Event {
        std::mutex mutex;
        std::condition_variable changed;
        bool set = false;
    };

    // The event of waiter, made on first use and kept for the enclave's lifetime (waiters are the
    // enclave's threads, so there are few).
    Event& eventOf(const void* waiter);

    std::mutex mutex_;
    std::unordered_map<const void*, std::unique_ptr<Event>> events_;
};

} // namespace movra::zuv::host
