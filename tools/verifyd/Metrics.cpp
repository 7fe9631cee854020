/*
 * Collects the service's counts and renders them as Prometheus text. Request, latency and enclave
 * totals change under one mutex, while the in-flight and cache numbers are atomics that other code
 * updates directly; text() reads both kinds. Totals grow from process start and are not reset
 * here, as Prometheus counters require.
 */
#include "Metrics.h"

#include <sstream>

namespace movra::zuv::verifyd {

// Each new pair of endpoint and status adds a map entry that stays, so endpoint must come from a
// small fixed set. handleRequest passes "other" for unknown paths for that reason.
void Metrics::countRequest(const std::string& endpoint, unsigned status, double seconds)
{
    const std::lock_guard lock(mutex_);
    ++requests_[{endpoint, status}];
    // Prometheus buckets are cumulative, so the loop does not stop at the first match. A request
    // of 0.003 s adds one to the 0.005 bucket and to the eight larger ones; one of 3 s adds to
    // none and shows up in +Inf alone.
    for (size_t i = 0; i < LATENCY_BUCKETS.size(); ++i) {
        if (seconds <= LATENCY_BUCKETS[i]) {
            ++latencyBuckets_[i];
        }
    }
    ++latencyCount_;
    latencySum_ += seconds;
}

void Metrics::countEnclaveResult(const std::string& resultName)
{
    const std::lock_guard lock(mutex_);
    ++enclaveResults_[resultName];
}

void Metrics::noteCollateralIssued(int64_t earliestIssueDate)
{
    const std::lock_guard lock(mutex_);
    // The latest call wins, even if its date is newer than the one it replaces.
    oldestIssueDate_ = earliestIssueDate;
}

std::string Metrics::text(int64_t now, size_t fmspcCacheEntries) const
{
    // Held for the whole rendering, so buckets, sum and count belong to the same moment. The
    // atomics are read outside that guarantee and may be slightly ahead.
    const std::lock_guard lock(mutex_);
    std::ostringstream out;
    out << "# HELP zuv_verifyd_requests_total Requests answered, by endpoint and status code.\n"
           "# TYPE zuv_verifyd_requests_total counter\n";
    // Label values are written unescaped: an endpoint or result name must hold no quote, backslash
    // or line break.
    for (const auto& [key, count] : requests_) {
        out << "zuv_verifyd_requests_total{endpoint=\"" << key.first << "\",code=\"" << key.second << "\"} " << count
            << '\n';
    }
    out << "# HELP zuv_verifyd_request_duration_seconds Time from a whole request to its answer.\n"
           "# TYPE zuv_verifyd_request_duration_seconds histogram\n";
    for (size_t i = 0; i < LATENCY_BUCKETS.size(); ++i) {
        out << "zuv_verifyd_request_duration_seconds_bucket{le=\"" << LATENCY_BUCKETS[i] << "\"} " << latencyBuckets_[i]
            << '\n';
    }
    // The +Inf bucket must equal the count sample, so both come from latencyCount_.
    out << "zuv_verifyd_request_duration_seconds_bucket{le=\"+Inf\"} " << latencyCount_ << '\n'
        << "zuv_verifyd_request_duration_seconds_sum " << latencySum_ << '\n'
        << "zuv_verifyd_request_duration_seconds_count " << latencyCount_ << '\n';
    out << "# HELP zuv_verifyd_requests_in_flight Verify and FMSPC requests holding an in-flight place.\n"
           "# TYPE zuv_verifyd_requests_in_flight gauge\n"
           "zuv_verifyd_requests_in_flight "
        << inFlight.load() << '\n';
    out << "# HELP zuv_verifyd_enclave_calls_total Verify calls into the enclave, by result.\n"
           "# TYPE zuv_verifyd_enclave_calls_total counter\n";
    for (const auto& [result, count] : enclaveResults_) {
        out << "zuv_verifyd_enclave_calls_total{result=\"" << result << "\"} " << count << '\n';
    }
    // With now at 1000 and an oldest issue date of 400 the age is 600. Before the first
    // verification it is 0, not the whole time since the epoch.
    out << "# HELP zuv_verifyd_collateral_age_seconds Age of the oldest collateral item the last verification used.\n"
           "# TYPE zuv_verifyd_collateral_age_seconds gauge\n"
           "zuv_verifyd_collateral_age_seconds "
        << (oldestIssueDate_ == 0 ? 0 : now - oldestIssueDate_) << '\n';
    out << "# HELP zuv_verifyd_fmspc_cache_hits_total Quotes whose FMSPC and CA type came from the cache of PCK "
           "chains.\n"
           "# TYPE zuv_verifyd_fmspc_cache_hits_total counter\n"
           "zuv_verifyd_fmspc_cache_hits_total "
        << fmspcCacheHits.load() << '\n';
    out << "# HELP zuv_verifyd_fmspc_cache_misses_total Quotes whose FMSPC and CA type the enclave was asked for.\n"
           "# TYPE zuv_verifyd_fmspc_cache_misses_total counter\n"
           "zuv_verifyd_fmspc_cache_misses_total "
        << fmspcCacheMisses.load() << '\n';
    out << "# HELP zuv_verifyd_fmspc_cache_entries PCK chains the FMSPC cache holds.\n"
           "# TYPE zuv_verifyd_fmspc_cache_entries gauge\n"
           "zuv_verifyd_fmspc_cache_entries "
        << fmspcCacheEntries << '\n';
    return out.str();
}

} // namespace movra::zuv::verifyd
