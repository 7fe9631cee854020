// What the service answers to each request, apart from how HTTP carries it.
#pragma once

#include "CollateralCache.h"
#include "Metrics.h"
#include "zuv/host/AppraisalPolicy.hpp"
#include "zuv/host/Enclave.hpp"
#include "zuv/host/TrustAnchor.hpp"

#include <atomic>
#include <filesystem>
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

// What every request shares; read-only once serving starts, apart from the counters.
struct ServiceContext {
    host::Enclave enclave;
    host::TrustAnchor trustAnchor;
    std::filesystem::path store;
    host::AppraisalPolicy policy;
    std::optional<std::string> signingKeyPem;
    unsigned maxInFlight = 64;
    Metrics metrics;
    std::atomic<bool> draining{false};
    collateral::CollateralCache storeCache{store}; // the store's units, each read again once replaced
};

// A JSON error body: {"error": message[, "field": name]}.
ServiceResponse errorResponse(unsigned status, std::string_view message, std::string_view field = {});

// The answer to one whole request. Never throws for anything a client sent.
ServiceResponse handleRequest(ServiceContext& context, const ServiceRequest& request);

} // namespace movra::zuv::verifyd
