// What the service answers to each request, apart from how HTTP carries it.
#pragma once

#include "Metrics.h"
#include "NamedPolicies.h"
#include "PlatformCache.h"
#include "PublishedKeys.h"
#include "RequestLog.h"
#include "SessionStore.h"
#include "StatusCounts.h"
#include "VerifyRequest.h"
#include "appraisal/collateral/CollateralCache.h"
#include "appraisal/collateral/PlatformFetcher.h"
#include "zuv/appraisal/AppraisalPolicy.hpp"
#include "zuv/appraisal/Ear.hpp"
#include "zuv/appraisal/Verifier.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace movra::zuv::verifyd {

struct ServiceRequest {
    std::string_view method;
    std::string_view target; // path and query
    std::string_view contentType;
    std::string_view accept;
    std::string_view body;
    std::string_view requestId; // the X-Request-Id answered, written into a result JSON
};

struct ServiceResponse {
    unsigned status = 200;
    std::string contentType = "application/json";
    std::string body;
    std::string allow;                 // the Allow header of a 405
    std::string location;              // the Location header of a 201
    std::string endpoint;              // the endpoint for logs and metrics ("/v1/verify", "other")
    AppraisalAudit audit;              // what the log tells of the quote and its appraisal
    std::string contentSecurityPolicy; // the Content-Security-Policy header of a page
};

// The refresh margin the status page marks: that of zuv-collateral refresh by default.
inline constexpr int64_t DEFAULT_REFRESH_MARGIN_SECONDS = 24 * 3600;

// What every request shares; read-only once serving starts, apart from the counters and the caches.
// Built by naming its fields in order (designated initialisers), so that a reordering does not compile
// instead of silently giving one field another's value; no field is made from another.
struct ServiceContext {
    appraisal::Verifier verifier; // the enclave and the trust anchor of its image
    appraisal::AppraisalPolicy policy;
    PublishedKeys published;       // the key that signs results and every key published
    int64_t resultLifetimeSeconds; // a signed result's exp - iat
    appraisal::EarProfile earProfile;
    NamedPolicies namedPolicies;            // --policy-dir; a request or a session names one by policyId
    std::unique_ptr<SessionStore> sessions; // the challenge-response sessions issued
    unsigned sessionLifetimeSeconds = 60;
    unsigned maxInFlight = 64;
    collateral::CollateralCache storeCache; // the store's units, each read again once replaced
    PlatformCache platformCache;            // the FMSPC and CA type of the PCK chains seen
    Metrics metrics;
    StatusCounts statusCounts; // the appraisals by decision and FMSPC, for the status page
    int64_t refreshMarginSeconds = DEFAULT_REFRESH_MARGIN_SECONDS; // the margin the status page marks
    std::atomic<bool> draining{false};
    std::unique_ptr<collateral::PlatformFetcher> fetcher; // with --collateral-service: fills a store miss
};

// A JSON error body: {"error": message[, "field": name]}.
ServiceResponse errorResponse(unsigned status, std::string_view message, std::string_view field = {});

// Whether a request, known by its header alone, needs one of the --max-in-flight places and a
// worker: a POST to /v1/verify or /v1/fmspc, GET / (the status page), and every session request (a session store may be
// Redis, which the I/O threads never wait for). The server takes the place before the body is read, so that the limit
// bounds the bodies held in memory as well as the verifications running.
bool takesInFlightPlace(std::string_view method, std::string_view target);

// The 503 of a request that found every in-flight place taken.
ServiceResponse inFlightRefusal(std::string_view target);

// The body of a verify request (JSON or the quote itself), or the 400 or 415 that refuses it.
std::variant<VerifyRequest, ServiceResponse> decodeVerifyBody(const ServiceRequest& request);

// The appraisal of a decoded request at now under the service's policy (or the named one, policyId)
// with the request's added conditions; a challenge the quote must bind; or the response that says
// why there is none (400 for an unknown policyId or a contradicting policy, 422, 503). Counts the
// decision and fills audit with what is known of the quote and the appraisal, either way.
std::variant<appraisal::Appraisal, ServiceResponse> appraiseRequest(ServiceContext& context, const VerifyRequest& input,
                                                                    std::optional<std::vector<uint8_t>> challenge,
                                                                    int64_t now, AppraisalAudit& audit);

// The decision class as the log and the result JSON write it ("ACCEPTED", ...).
std::string_view decisionClassText(appraisal::DecisionClass decisionClass);

// Why the service is not ready (what /readyz answers 503 with), or empty when it is.
std::string readinessProblem(const ServiceContext& context);

// The answer to one whole request; the in-flight place, if the request takes one, is the caller's.
// Never throws for anything a client sent.
ServiceResponse handleRequest(ServiceContext& context, const ServiceRequest& request);

} // namespace movra::zuv::verifyd
