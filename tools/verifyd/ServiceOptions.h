// zuv-verifyd's command line.
#pragma once

#include "RedisSessionStore.h"
#include "RequestLog.h"
#include "zuv/appraisal/Ear.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace movra::zuv::verifyd {

inline constexpr int EXIT_SERVED = 0;  // stopped by SIGTERM or SIGINT after draining
inline constexpr int EXIT_STARTUP = 1; // a file, the enclave or the address could not be used
inline constexpr int EXIT_USAGE = 3;   // a command-line error

// The most --signing-key options: the key in use and those of results still within their lifetime.
inline constexpr size_t MAX_SIGNING_KEYS = 16;

// How the service keeps its own collateral: fetched on a miss, refreshed in the background.
struct CollateralUpkeep {
    std::optional<std::string> from;      // the collateral service's base URL; unset: the store as it is
    unsigned fetchTimeoutSeconds = 30;    // a fetch on a miss, and a request's wait for one
    unsigned negativeCacheSeconds = 60;   // how long a failed fetch is answered without fetching again
    unsigned refreshIntervalSeconds = 0;  // between background refreshes; 0: none
    int64_t refreshMarginSeconds = 86400; // a unit is refreshed once its next update is this close
};

struct ServiceOptions {
    std::string host = "127.0.0.1";
    unsigned short port = 8399;
    std::filesystem::path store;
    std::optional<std::filesystem::path> enclaveImage; // unset: the image installed beside the program
    std::optional<std::filesystem::path> policyFile;
    std::vector<std::filesystem::path> signingKeys; // the first signs; all are published
    int64_t resultLifetimeSeconds = appraisal::DEFAULT_EAR_LIFETIME_SECONDS;
    appraisal::EarProfile earProfile = appraisal::EarProfile::Current;
    std::optional<std::filesystem::path> policyDir; // NAME.json files, each a named policy
    std::optional<RedisAddress> redis;              // --sessions redis://...; unset: sessions in this process
    unsigned sessionLifetimeSeconds = 60;
    size_t maxSessions = 10000; // sessions held in this process at once
    unsigned threads = 1;       // read, route and write
    unsigned workers = 1;       // answer the verify and FMSPC requests
    std::optional<std::filesystem::path> tlsCert;
    std::optional<std::filesystem::path> tlsKey;
    size_t maxBody = 16 * 1024 * 1024;
    size_t maxHeader = 16 * 1024;
    unsigned maxConnections = 256;
    unsigned maxInFlight = 64;
    size_t fmspcCacheEntries = 4096; // PCK chains whose FMSPC and CA type are kept; 0: none
    bool verifyCache = true;         // the enclave keeps verified collateral across calls
    unsigned readTimeoutSeconds = 10;
    unsigned writeTimeoutSeconds = 10;
    unsigned idleTimeoutSeconds = 30;
    unsigned drainTimeoutSeconds = 20;
    LogDetail logDetail = LogDetail::Normal; // -q, -v
    CollateralUpkeep upkeep;                 // --collateral-service and what goes with it
};

// The options, or the exit code when there is nothing to serve (help, version, a usage error, which
// is written to err). --store, --enclave, --policy and --workers not given are read from ZUV_STORE,
// ZUV_ENCLAVE, ZUV_POLICY and ZUV_WORKERS.
std::variant<ServiceOptions, int> parseServiceOptions(std::span<const std::string> arguments, std::ostream& out,
                                                      std::ostream& err);

} // namespace movra::zuv::verifyd
