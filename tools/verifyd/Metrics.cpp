/*
 * Counts what the service does and writes the counts in the Prometheus text format. The count
 * methods add to maps keyed by label values, under one mutex, while fetches are counted in an
 * array of atomics that needs no lock. The text method takes that same mutex, walks the maps and
 * the atomics, and adds the values that the caller measured into the snapshot. The helpers at the
 * top turn a decision into a small fixed set of label values, which keeps the number of decision
 * series bounded.
 */
#include "Metrics.h"

#include <algorithm>
#include <sstream>

namespace movra::zuv::verifyd {

namespace {

namespace reason = appraisal::reason;

// Every reason code a decision gives: the values the reason label may take, with NO_REASON and
// OTHER_REASON, so that the label's values stay bounded whatever a decision carries.
constexpr std::string_view REASON_CODES[] = {
    reason::NOT_VERIFIED,         reason::NO_VERDICT,          reason::VERDICT_UNTRUSTWORTHY,
    reason::VERDICT_NOT_ACCEPTED, reason::COLLATERAL_EXPIRED,  reason::COLLATERAL_NOT_YET_ISSUED,
    reason::QUOTE_NOT_DECODED,    reason::MRENCLAVE_MISMATCH,  reason::MRSIGNER_MISMATCH,
    reason::ISVPRODID_MISMATCH,   reason::ISVSVN_TOO_LOW,      reason::ATTRIBUTES_MISMATCH,
    reason::MISCSELECT_MISMATCH,  reason::REPORTDATA_MISMATCH, reason::NONCE_MISMATCH,
};
constexpr std::string_view OTHER_REASON = "other";

// Indexed by the numeric value of FetchOutcome, so the order here must follow that enum, and a new
// outcome needs its name added at the same position.
constexpr std::string_view FETCH_OUTCOMES[] = {"fetched", "not_found", "failed", "refused"};

std::string_view decisionLabel(appraisal::DecisionClass decisionClass)
{
    // With no default case, a compiler can warn when a new class is left out; a value that matches
    // no case falls through to the gravest label, not to "accepted".
    switch (decisionClass) {
    case appraisal::DecisionClass::Accepted:
        return "accepted";
    case appraisal::DecisionClass::NotAccepted:
        return "refused";
    case appraisal::DecisionClass::Untrustworthy:
        break;
    }
    return "untrustworthy";
}

// Only the first reason counts, so a decision refused for ISVSVN_TOO_LOW and then NONCE_MISMATCH
// adds to the first code alone, and the series add up to the number of decisions. The view
// returned points at a constant and not into the decision, so it stays valid once the decision is
// gone.
std::string_view reasonLabel(const appraisal::Decision& decision)
{
    if (decision.reasons.empty()) {
        return Metrics::NO_REASON;
    }
    const auto* known = std::find(std::begin(REASON_CODES), std::end(REASON_CODES), decision.reasons.front().code);
    return known == std::end(REASON_CODES) ? OTHER_REASON : *known;
}

// Goes once before the samples of a metric, outside the loop over its labels, since the format
// allows one HELP and one TYPE line for each name.
void header(std::ostream& out, std::string_view name, std::string_view type, std::string_view help)
{
    out << "# HELP " << name << ' ' << help << "\n# TYPE " << name << ' ' << type << '\n';
}

} // namespace

void Metrics::countRequest(const std::string& endpoint, unsigned status, double seconds)
{
    const std::lock_guard lock(mutex_);
    ++requests_[{endpoint, status}];
    Histogram& histogram = latency_[endpoint];
    // Buckets are cumulative, as the format wants: with bounds of 0.1, 0.5 and 1, a request of 0.3
    // seconds raises the last two. There is no break after the first match for that reason. A
    // request slower than the last bound raises no bucket and shows only in the count.
    for (size_t i = 0; i < LATENCY_BUCKETS.size(); ++i) {
        if (seconds <= LATENCY_BUCKETS[i]) {
            ++histogram.buckets[i];
        }
    }
    ++histogram.count;
    histogram.sum += seconds;
}

void Metrics::countEnclaveResult(const std::string& resultName)
{
    const std::lock_guard lock(mutex_);
    ++enclaveResults_[resultName];
}

void Metrics::countDecision(const appraisal::Decision& decision)
{
    const std::lock_guard lock(mutex_);
    ++decisions_[{decisionLabel(decision.decisionClass), reasonLabel(decision)}];
}

void Metrics::countFetch(FetchOutcome outcome)
{
    fetches_[static_cast<size_t>(outcome)].fetch_add(1);
}

std::string Metrics::text(const MetricsSnapshot& snapshot) const
{
    // Held until the text is built, so the maps cannot change under the loops and a histogram's
    // buckets, sum and count agree. Counting under the mutex waits meanwhile; the atomics can
    // still move between two loads.
    const std::lock_guard lock(mutex_);
    std::ostringstream out;
    header(out, "zuv_verifyd_requests_total", "counter", "Requests answered, by endpoint and status code.");
    for (const auto& [key, count] : requests_) {
        out << "zuv_verifyd_requests_total{endpoint=\"" << key.first << "\",code=\"" << key.second << "\"} " << count
            << '\n';
    }
    header(out, "zuv_verifyd_request_duration_seconds", "histogram",
           "Time from a whole request to its answer, by endpoint.");
    for (const auto& [endpoint, histogram] : latency_) {
        const std::string label = "endpoint=\"" + endpoint + "\"";
        for (size_t i = 0; i < LATENCY_BUCKETS.size(); ++i) {
            out << "zuv_verifyd_request_duration_seconds_bucket{" << label << ",le=\"" << LATENCY_BUCKETS[i] << "\"} "
                << histogram.buckets[i] << '\n';
        }
        // The +Inf bucket takes in every request, so it is written from the count and needs no
        // slot in the array.
        out << "zuv_verifyd_request_duration_seconds_bucket{" << label << ",le=\"+Inf\"} " << histogram.count << '\n'
            << "zuv_verifyd_request_duration_seconds_sum{" << label << "} " << histogram.sum << '\n'
            << "zuv_verifyd_request_duration_seconds_count{" << label << "} " << histogram.count << '\n';
    }
    header(out, "zuv_verifyd_requests_in_flight", "gauge", "Verify and FMSPC requests holding an in-flight place.");
    out << "zuv_verifyd_requests_in_flight " << inFlight.load() << '\n';
    header(out, "zuv_verifyd_enclave_calls_total", "counter", "Verify calls into the enclave, by result.");
    // A result has no line until it is first counted, unlike the fetch outcomes below.
    for (const auto& [result, count] : enclaveResults_) {
        out << "zuv_verifyd_enclave_calls_total{result=\"" << result << "\"} " << count << '\n';
    }
    header(out, "zuv_verifyd_decisions_total", "counter",
           "Appraisals made, by decision and by the first reason code (none when accepted).");
    for (const auto& [key, count] : decisions_) {
        out << "zuv_verifyd_decisions_total{decision=\"" << key.first << "\",reason=\"" << key.second << "\"} " << count
            << '\n';
    }
    header(out, "zuv_verifyd_collateral_next_update_seconds", "gauge",
           "Seconds until the next update of each store unit in use; negative once it is past.");
    // Each unit is measured against the same snapshot time: a next update of 5000 gives 600 at
    // time 4400 and -300 at time 5300.
    for (const UnitNextUpdate& unit : snapshot.units) {
        out << "zuv_verifyd_collateral_next_update_seconds{unit=\"" << unit.unit << "\"} "
            << unit.nextUpdate - snapshot.now << '\n';
    }
    header(out, "zuv_verifyd_collateral_fetches_total", "counter",
           "Fetches of a platform's collateral from the collateral service, by outcome.");
    // Writes every outcome, those still at zero too, so each series exists from the first scrape.
    for (size_t i = 0; i < fetches_.size(); ++i) {
        out << "zuv_verifyd_collateral_fetches_total{outcome=\"" << FETCH_OUTCOMES[i] << "\"} " << fetches_[i].load()
            << '\n';
    }
    header(out, "zuv_verifyd_sessions_made_total", "counter", "Challenge-response sessions made.");
    out << "zuv_verifyd_sessions_made_total " << sessionsMade.load() << '\n';
    header(out, "zuv_verifyd_sessions_completed_total", "counter",
           "Challenge-response sessions whose evidence was answered with a result.");
    out << "zuv_verifyd_sessions_completed_total " << sessionsCompleted.load() << '\n';
    // Without a value the metric is left out whole, header included, because a zero would say that
    // no session had expired. A value of zero that is present is still written.
    if (snapshot.expiredSessions) {
        header(out, "zuv_verifyd_sessions_expired_total", "counter",
               "Challenge-response sessions that reached their expiry without a result.");
        out << "zuv_verifyd_sessions_expired_total " << *snapshot.expiredSessions << '\n';
    }
    header(out, "zuv_verifyd_fmspc_cache_hits_total", "counter",
           "Quotes whose FMSPC and CA type came from the cache of PCK chains.");
    out << "zuv_verifyd_fmspc_cache_hits_total " << fmspcCacheHits.load() << '\n';
    header(out, "zuv_verifyd_fmspc_cache_misses_total", "counter",
           "Quotes whose FMSPC and CA type the enclave was asked for.");
    out << "zuv_verifyd_fmspc_cache_misses_total " << fmspcCacheMisses.load() << '\n';
    header(out, "zuv_verifyd_fmspc_cache_entries", "gauge", "PCK chains the FMSPC cache holds.");
    out << "zuv_verifyd_fmspc_cache_entries " << snapshot.fmspcCacheEntries << '\n';
    return out.str();
}

} // namespace movra::zuv::verifyd
