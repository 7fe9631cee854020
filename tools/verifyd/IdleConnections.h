#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace movra::zuv::verifyd {

// The kept-alive connections waiting for their next request, each with what closes it, so that a
// drain can close them at once instead of leaving them to the idle timeout or to the end of the
// process. A closer is called without the lock held, from the thread that drains.
class IdleConnections {
public:
    using Closer = std::function<void()>;

    uint64_t add(Closer closer)
    {
        std::lock_guard lock(mutex_);
        const uint64_t id = next_++;
        waiting_.emplace(id, std::move(closer));
        return id;
    }

    void remove(uint64_t id)
    {
        std::lock_guard lock(mutex_);
        waiting_.erase(id);
    }

    void closeAll()
    {
        std::vector<Closer> closers;
        {
            std::lock_guard lock(mutex_);
            closers.reserve(waiting_.size());
            for (auto& entry : waiting_) {
                closers.push_back(std::move(entry.second));
            }
            waiting_.clear();
        }
        for (const Closer& close : closers) {
            close();
        }
    }

private:
    std::mutex mutex_;
    uint64_t next_ = 0;
    std::unordered_map<uint64_t, Closer> waiting_;
};

} // namespace movra::zuv::verifyd
