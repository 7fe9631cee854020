// One of the --max-in-flight places, held from the moment a verify or FMSPC request's header has
// been read until its answer has been written.
#pragma once

#include <atomic>
#include <cstdint>

namespace movra::zuv::verifyd {

// Takes a place if fewer than the limit are held, and gives it back when it goes.
class InFlightPlace {
public:
    InFlightPlace(std::atomic<int64_t>& counter, unsigned limit) : counter_(counter)
    {
        held_ = counter_.fetch_add(1) < static_cast<int64_t>(limit);
        if (!held_) {
            counter_.fetch_sub(1);
        }
    }
    InFlightPlace(const InFlightPlace&) = delete;
    InFlightPlace& operator=(const InFlightPlace&) = delete;
    ~InFlightPlace()
    {
        if (held_) {
            counter_.fetch_sub(1);
        }
    }
    // False when every place was taken: the request is to be refused.
    bool held() const noexcept { return held_; }

private:
    std::atomic<int64_t>& counter_;
    bool held_ = false;
};

} // namespace movra::zuv::verifyd
