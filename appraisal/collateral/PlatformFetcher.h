// The collateral of a platform that a store lacks, fetched on demand for a long-running verifier:
// the four units from the collateral service, verified and stored as `zuv-collateral fetch` does
// (fetchPlatform), one fetch at a time for each platform and a failure remembered for a while
// (FetchFlights).
#pragma once

#include "appraisal/collateral/CollateralStore.h"
#include "appraisal/collateral/Download.h"
#include "appraisal/collateral/FetchFlights.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace movra::zuv::collateral {

struct PlatformFetchSettings {
    std::string from;                                // the collateral service's base URL
    DownloadSettings download;                       // the bounds of each item's download
    std::chrono::milliseconds fetchTimeout{30'000};  // a whole fetch, and a wait for one
    std::chrono::milliseconds negativeCache{60'000}; // how long a failed fetch is remembered
};

class PlatformFetcher {
public:
    // Told the outcome of every fetch made (not of those waited for or remembered), for a log.
    using Observer = std::function<void(const Platform&, const FetchOutcome&)>;

    // Units are checked against rootCaPem, the trust anchor of the enclave image in use.
    PlatformFetcher(std::filesystem::path store, std::string rootCaPem, PlatformFetchSettings settings,
                    Observer fetched = {}, FetchFlights::Clock clock = std::chrono::steady_clock::now);

    // Fetches the platform's four units into the store, checked at `now` (seconds since
    // 1970-01-01T00:00:00Z), unless a fetch of it is under way (its outcome is waited for) or failed
    // less than the negative-cache time ago (that failure is answered). Never throws.
    FetchOutcome fetchMissing(const Platform& platform, int64_t now) noexcept;

    const FetchFlights& flights() const noexcept { return flights_; }
    // The trust anchor that units are checked against.
    const std::string& rootCaPem() const noexcept { return rootCaPem_; }

private:
    FetchOutcome fetchNow(const Platform& platform, int64_t now);

    CollateralStore store_;
    std::string rootCaPem_;
    PlatformFetchSettings settings_;
    Observer fetched_;
    FetchFlights flights_;
};

} // namespace movra::zuv::collateral
