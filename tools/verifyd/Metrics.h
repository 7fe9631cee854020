// The service's counters, exposed in the Prometheus text format. Every member is safe to update
// from any thread.
#pragma once

#include "zuv/appraisal/Decision.hpp"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace movra::zuv::verifyd {

// What a fetch of a platform's collateral from the collateral service came to: its units stored,
// the service had none for the platform, the service could not be reached or answered an error, or
// what it served did not pass the store's checks.
enum class FetchOutcome : uint8_t { Fetched, NotFound, Failed, Refused };

// A unit of the store in use and when its next update is due, seconds since the epoch.
struct UnitNextUpdate {
    std::string unit; // its name in the store, e.g. "tcb-info/00906EA10000"
    int64_t nextUpdate = 0;
};

// What /metrics shows beside the counters, read when it is asked for.
struct MetricsSnapshot {
    int64_t now = 0;
    size_t fmspcCacheEntries = 0;
    std::vector<UnitNextUpdate> units;       // the store's units the verifications have used
    std::optional<uint64_t> expiredSessions; // nullopt when the session store expires them itself (Redis)
};

class Metrics {
public:
    // Upper bounds of the latency histogram's buckets, seconds.
    static constexpr std::array<double, 12> LATENCY_BUCKETS{0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025,
                                                            0.05,   0.1,   0.25,   0.5,   1.0,  2.5};
    // The reason label of an accepted decision, which has no reason.
    static constexpr std::string_view NO_REASON = "none";

    void countRequest(const std::string& endpoint, unsigned status, double seconds);
    void countEnclaveResult(const std::string& resultName);
    // One decision, under its first reason code (NO_REASON when accepted; "other" for a code the
    // service does not know), so that the counts of a decision class add up to its decisions.
    void countDecision(const appraisal::Decision& decision);
    void countFetch(FetchOutcome outcome);

    std::atomic<int64_t> inFlight{0};
    std::atomic<uint64_t> fmspcCacheHits{0};    // quotes whose platform the FMSPC cache answered
    std::atomic<uint64_t> fmspcCacheMisses{0};  // quotes whose platform the enclave was asked for
    std::atomic<uint64_t> sessionsMade{0};      // newSession answered 201
    std::atomic<uint64_t> sessionsCompleted{0}; // a session's evidence answered with a result

    // The exposition text.
    std::string text(const MetricsSnapshot& snapshot) const;

private:
    struct Histogram {
        std::array<uint64_t, LATENCY_BUCKETS.size()> buckets{}; // each counts the answers at or below its bound
        uint64_t count = 0;
        double sum = 0;
    };

    mutable std::mutex mutex_;
    std::map<std::pair<std::string, unsigned>, uint64_t> requests_;
    std::map<std::string, Histogram> latency_; // by endpoint
    std::map<std::string, uint64_t> enclaveResults_;
    std::map<std::pair<std::string_view, std::string_view>, uint64_t> decisions_; // by class and reason
    std::array<std::atomic<uint64_t>, 4> fetches_{};                              // by FetchOutcome
};

} // namespace movra::zuv::verifyd
