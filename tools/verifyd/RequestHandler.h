// What the service answers to each request, apart from how HTTP carries it.
#pragma once

#include "Metrics.h"
#include "PlatformCache.h"
#include "appraisal/collateral/CollateralCache.h"
#include "appraisal/collateral/PlatformFetcher.h"
#include "zuv/appraisal/AppraisalPolicy.hpp"
#include "zuv/appraisal/Verifier.hpp"

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace movra::zuv::verifyd {

struct ServiceRequest {
    std::string_view method;
    std::string_view target; // path and query
    std::string_view contentType;
    std::string_view accept;
    std::string_view body;
};

struct ServiceResponse {
    unsigned status = 200;
    std::string contentType = "application/json";
    std::string body;
    std::string allow;    // the Allow header of a 405
    std::string endpoint; // the endpoint for logs and metrics ("/v1/verify", "other")
    std::string decision; // the decision class of a verification, for the log
};

// What every request shares; read-only once serving starts, apart from the counters and the caches.
// Built by naming its fields in order (designated initialisers), so that a reordering does not compile
// instead of silently giving one field another's value; no field is made from another.
struct ServiceContext {
    appraisal::Verifier verifier; // the enclave and the trust anchor of its image
    appraisal::AppraisalPolicy policy;
    std::optional<std::string> signingKeyPem;
    unsigned maxInFlight = 64;
    collateral::CollateralCache storeCache; // the store's units, each read again once replaced
    PlatformCache platformCache;            // the FMSPC and CA type of the PCK chains seen
    Metrics metrics;
    std::atomic<bool> draining{false};
    std::unique_ptr<collateral::PlatformFetcher> fetcher; // with --collateral-service: fills a store miss
};

// A JSON error body: {"error": message[, "field": name]}.
ServiceResponse errorResponse(unsigned status, std::string_view message, std::string_view field = {});

// Whether a request, known by its header alone, needs one of the --max-in-flight places: a POST to
// /v1/verify or /v1/fmspc. The server takes the place before the body is read, so that the limit
// bounds the bodies held in memory as well as the verifications running.
bool takesInFlightPlace(std::string_view method, std::string_view target);

// The 503 of a request that found every in-flight place taken.
ServiceResponse inFlightRefusal(std::string_view target);

// The answer to one whole request; the in-flight place, if the request takes one, is the caller's.
// Never throws for anything a client sent.
ServiceResponse handleRequest(ServiceContext& context, const ServiceRequest& request);

} // namespace movra::zuv::verifyd
