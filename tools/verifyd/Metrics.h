// The service's counters, exposed in the Prometheus text format. Every member is safe to update
// from any thread.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace movra::zuv::verifyd {

class Metrics {
public:
    // Upper bounds of the latency histogram's buckets, seconds.
    static constexpr std::array<double, 12> LATENCY_BUCKETS{0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025,
                                                            0.05,   0.1,   0.25,   0.5,   1.0,  2.5};

    void countRequest(const std::string& endpoint, unsigned status, double seconds);
    void countEnclaveResult(const std::string& resultName);
    // The earliest issue date of the collateral a verification used, seconds since the epoch.
    void noteCollateralIssued(int64_t earliestIssueDate);

    std::atomic<int64_t> inFlight{0};
    std::atomic<uint64_t> fmspcCacheHits{0};   // quotes whose platform the FMSPC cache answered
    std::atomic<uint64_t> fmspcCacheMisses{0}; // quotes whose platform the enclave was asked for

    // The exposition text at `now`, with the number of chains the FMSPC cache holds.
    std::string text(int64_t now, size_t fmspcCacheEntries) const;

private:
    mutable std::mutex mutex_;
    std::map<std::pair<std::string, unsigned>, uint64_t> requests_;
    std::map<std::string, uint64_t> enclaveResults_;
    std::array<uint64_t, LATENCY_BUCKETS.size()> latencyBuckets_{};
    uint64_t latencyCount_ = 0;
    double latencySum_ = 0;
    int64_t oldestIssueDate_ = 0; // 0: no verification yet
};

} // namespace movra::zuv::verifyd
