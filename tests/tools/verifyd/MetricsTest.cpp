// The service's metrics as text: a decision counted once, under its class and its first reason
// code, the reason label bounded by the codes the service knows; the latency histogram by endpoint;
// the units' next updates as seconds from the scrape.
#include "Metrics.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace movra::zuv::verifyd {
namespace {

namespace reason = appraisal::reason;
using appraisal::DecisionClass;

// Feeds a Metrics known counts, renders it with text() and searches the output for complete sample
// lines. Counts go in through countDecision, countRequest and countFetch, while what belongs to
// the moment of the scrape (the time, the units' next updates, the expired sessions) comes with
// the MetricsSnapshot given to text(). Each test makes its own Metrics, so no expected number
// depends on another test. This helper builds the decisions for the table from a class and its
// reason codes.
appraisal::Decision decision(DecisionClass decisionClass, std::vector<std::string_view> codes)
{
    appraisal::Decision made;
    made.decisionClass = decisionClass;
    // Derived from the class, so that the two fields of a test decision cannot contradict each
    // other.
    made.accepted = decisionClass == DecisionClass::Accepted;
    for (const std::string_view code : codes) {
        // The order of the codes is kept, which matters because the metric is labelled with the
        // first one.
        made.reasons.push_back({std::string(code), "a sentence", std::nullopt, std::nullopt});
    }
    return made;
}

// The sample holds the metric's name and labels without a value; the test appends the value
// itself.
struct DecisionRow {
    const char* name;
    appraisal::Decision decision;
    const char* sample; // the one sample the decision counts in
};

void PrintTo(const DecisionRow& row, std::ostream* out)
{
    *out << row.name;
}

class DecisionRows : public testing::TestWithParam<DecisionRow> {};

// Finding the expected sample is not enough, since the decision could have been counted a second
// time under another label. The test therefore also counts all samples of this metric.
TEST_P(DecisionRows, CountsOnceUnderTheClassAndTheFirstReason)
{
    Metrics metrics;
    metrics.countDecision(GetParam().decision);
    const std::string text = metrics.text({});
    // The newline belongs to the search: without it a value of 10 or 12 would match " 1" as well.
    EXPECT_NE(text.find(std::string(GetParam().sample) + " 1\n"), std::string::npos) << text;
    size_t decisionSamples = 0;
    // The leading newline and the opening brace restrict the search to sample lines, leaving out
    // any comment line that mentions the name. If the row with two reasons were counted under
    // both, this would find 2. Searching on from at + 1 keeps the loop from finding the same place
    // again.
    for (size_t at = text.find("\nzuv_verifyd_decisions_total{"); at != std::string::npos;
         at = text.find("\nzuv_verifyd_decisions_total{", at + 1)) {
        ++decisionSamples;
    }
    EXPECT_EQ(decisionSamples, 1u) << text;
}

// The last row's code contains a quote mark and braces, which would end the label early if written
// as they are. It must appear as "other", which also keeps the number of label values bounded.
INSTANTIATE_TEST_SUITE_P(
    Rows, DecisionRows,
    testing::Values(
        DecisionRow{"Accepted", decision(DecisionClass::Accepted, {}),
                    R"(zuv_verifyd_decisions_total{decision="accepted",reason="none"})"},
        DecisionRow{"RefusedWithTwoReasons",
                    decision(DecisionClass::NotAccepted, {reason::COLLATERAL_EXPIRED, reason::MRENCLAVE_MISMATCH}),
                    R"(zuv_verifyd_decisions_total{decision="refused",reason="COLLATERAL_EXPIRED"})"},
        DecisionRow{"Untrustworthy", decision(DecisionClass::Untrustworthy, {reason::VERDICT_UNTRUSTWORTHY}),
                    R"(zuv_verifyd_decisions_total{decision="untrustworthy",reason="VERDICT_UNTRUSTWORTHY"})"},
        DecisionRow{"ANonceNotBound", decision(DecisionClass::NotAccepted, {reason::NONCE_MISMATCH}),
                    R"(zuv_verifyd_decisions_total{decision="refused",reason="NONCE_MISMATCH"})"},
        DecisionRow{"ACodeTheServiceDoesNotKnow", decision(DecisionClass::NotAccepted, {"SOME\"}{NEW_CODE"}),
                    R"(zuv_verifyd_decisions_total{decision="refused",reason="other"})"}),
    [](const testing::TestParamInfo<DecisionRow>& row) { return row.param.name; });

TEST(MetricsText, TheLatencyHistogramIsByEndpointWithCumulativeBuckets)
{
    // Buckets are cumulative, each counting the requests that took at most its limit. For
    // /v1/verify, 0.003 s lies above 0.0025 and below 0.005, so those buckets hold 0 and 1; 0.2 s
    // joins at 0.25, which holds 2, as +Inf and the count do. The /healthz request must not show
    // up in any of these.
    Metrics metrics;
    metrics.countRequest("/healthz", 200, 0.0001);
    metrics.countRequest("/v1/verify", 200, 0.003);
    metrics.countRequest("/v1/verify", 200, 0.2);
    const std::string text = metrics.text({});
    for (const char* sample : {
             R"(zuv_verifyd_request_duration_seconds_bucket{endpoint="/healthz",le="0.0005"} 1)",
             R"(zuv_verifyd_request_duration_seconds_count{endpoint="/healthz"} 1)",
             R"(zuv_verifyd_request_duration_seconds_bucket{endpoint="/v1/verify",le="0.0025"} 0)",
             R"(zuv_verifyd_request_duration_seconds_bucket{endpoint="/v1/verify",le="0.005"} 1)",
             R"(zuv_verifyd_request_duration_seconds_bucket{endpoint="/v1/verify",le="0.25"} 2)",
             R"(zuv_verifyd_request_duration_seconds_bucket{endpoint="/v1/verify",le="+Inf"} 2)",
             R"(zuv_verifyd_request_duration_seconds_count{endpoint="/v1/verify"} 2)",
         }) {
        EXPECT_NE(text.find(std::string(sample) + "\n"), std::string::npos) << sample << " in\n" << text;
    }
}

TEST(MetricsText, AUnitsNextUpdateIsSecondsFromTheScrapeNegativeOncePast)
{
    Metrics metrics;
    MetricsSnapshot snapshot;
    // The value is next update minus now: 1'000'600 gives 600, and 999'000 gives -1000. The
    // subtraction has to be signed, or a unit already past its date would show a huge positive
    // number.
    snapshot.now = 1'000'000;
    snapshot.units = {{"tcb-info/00906EA10000", 1'000'600}, {"pck-crl/platform", 999'000}};
    const std::string text = metrics.text(snapshot);
    EXPECT_NE(text.find("zuv_verifyd_collateral_next_update_seconds{unit=\"tcb-info/00906EA10000\"} 600\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("zuv_verifyd_collateral_next_update_seconds{unit=\"pck-crl/platform\"} -1000\n"),
              std::string::npos)
        << text;
}

TEST(MetricsText, SessionsExpiredOnlyWhenTheStoreCanCountThem)
{
    Metrics metrics;
    MetricsSnapshot snapshot;
    // With expiredSessions left at its default the metric is missing altogether. A 0 would claim
    // that sessions are counted and none has expired.
    EXPECT_EQ(metrics.text(snapshot).find("zuv_verifyd_sessions_expired_total"), std::string::npos);
    snapshot.expiredSessions = 3;
    EXPECT_NE(metrics.text(snapshot).find("\nzuv_verifyd_sessions_expired_total 3\n"), std::string::npos);
}

TEST(MetricsText, EveryFetchOutcomeHasItsCount)
{
    Metrics metrics;
    metrics.countFetch(FetchOutcome::Fetched);
    metrics.countFetch(FetchOutcome::Fetched);
    metrics.countFetch(FetchOutcome::Refused);
    const std::string text = metrics.text({});
    // Outcomes that never happened are listed with 0, so their series exist from the first scrape
    // on.
    for (const char* sample : {R"(zuv_verifyd_collateral_fetches_total{outcome="fetched"} 2)",
                               R"(zuv_verifyd_collateral_fetches_total{outcome="not_found"} 0)",
                               R"(zuv_verifyd_collateral_fetches_total{outcome="failed"} 0)",
                               R"(zuv_verifyd_collateral_fetches_total{outcome="refused"} 1)"}) {
        EXPECT_NE(text.find(std::string(sample) + "\n"), std::string::npos) << sample << " in\n" << text;
    }
}

} // namespace
} // namespace movra::zuv::verifyd
