/*
 * Blocks and wakes threads through one latched event per address, made by whichever call comes
 * first.
 */
#include "ThreadEvents.h"

namespace movra::zuv::host {

ThreadEvents::Event& ThreadEvents::eventOf(const void* waiter)
{
    const std::lock_guard lock(mutex_);
    std::unique_ptr<Event>& event = events_[waiter];
    if (!event) {
        event = std::make_unique<Event>();
    }
    // The reference outlives the lock because no entry is erased.
    return *event;
}

void ThreadEvents::wait(const void* waiter)
{
    Event& event = eventOf(waiter);
    std::unique_lock lock(event.mutex);
    // Returns at once after an earlier wake; two earlier wakes release only one wait.
    event.changed.wait(lock, [&event] { return event.set; });
    event.set = false;
}

void ThreadEvents::wake(const void* waiter)
{
    Event& event = eventOf(waiter);
    {
        const std::lock_guard lock(event.mutex);
        event.set = true;
    }
    event.changed.notify_all();
}

} // namespace movra::zuv::host
