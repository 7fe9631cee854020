// The service keeping its own collateral: the store checked (or made) at start, the fetch of a
// platform's units on a miss, and the background refresh of the units the store holds.
#pragma once

#include "Metrics.h"

#include "RequestLog.h"
#include "ServiceOptions.h"
#include "appraisal/collateral/Download.h"
#include "appraisal/collateral/PlatformFetcher.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>

namespace movra::zuv::verifyd {

// Why the service cannot start on options.store, naming it: not there or not a readable folder
// (without --collateral-service), or not makeable (with it, the folder is made when missing).
std::optional<std::string> storeProblem(const ServiceOptions& options);

// The bounds of each item's download: zuv-collateral's defaults, as the service's user agent.
collateral::DownloadSettings upkeepDownloads();

// The fetcher of --collateral-service, checking units against the trust anchor of image, its
// fetches told to log; or why there is none (the trust anchor cannot be used).
std::variant<std::unique_ptr<collateral::PlatformFetcher>, std::string>
makeFetcher(const ServiceOptions& options, const std::filesystem::path& image, RequestLog& log, Metrics& metrics);

// Refreshes the store's units from the collateral service on a thread of its own, every interval,
// each unit whose next update is within the margin (or past), as `zuv-collateral refresh --margin`
// does: the root CA CRL first, unit by unit, none rolled back. Logs a line for each round that had
// units due and one for each unit that failed. Stops, within a transfer's progress, when destroyed.
class BackgroundRefresh {
public:
    BackgroundRefresh(const ServiceOptions& options, std::string rootCaPem, RequestLog& log);
    BackgroundRefresh(const BackgroundRefresh&) = delete;
    BackgroundRefresh& operator=(const BackgroundRefresh&) = delete;
    ~BackgroundRefresh();

private:
    void run();
    void refreshOnce();

    std::filesystem::path store_;
    std::string from_;
    std::string rootCaPem_;
    std::chrono::seconds interval_;
    int64_t marginSeconds_;
    RequestLog& log_;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::condition_variable wake_;
    std::thread thread_; // last: started once the members above are made
};

} // namespace movra::zuv::verifyd
