/*
 * Binds five command line options to the fields of one CollateralUpkeep and limits the range of
 * the numeric ones. Those four depend on the service URL, so CLI11 rejects any of them given
 * without it.
 */
#include "UpkeepOptions.h"

namespace movra::zuv::verifyd {

// Parsing writes through references into upkeep, so upkeep must outlive the parse of app. The
// defaults shown in the help are the values upkeep holds when this is called.
void addUpkeepOptions(CLI::App& app, CollateralUpkeep& upkeep)
{
    auto* from = app.add_option_function<std::string>(
                        "--collateral-service", [&upkeep](const std::string& url) { upkeep.from = url; },
                        "Fetch a platform's collateral that the store lacks from this\n"
                        "collateral service (HTTP or HTTPS, the served layout); the store\n"
                        "folder is made when it is not there")
                     ->type_name("URL");
    app.add_option("--fetch-timeout", upkeep.fetchTimeoutSeconds,
                   "Seconds for a fetch on a miss, and for a request's wait for one")
        ->capture_default_str()
        ->check(CLI::Range(1u, 3600u))
        ->needs(from);
    app.add_option("--negative-cache", upkeep.negativeCacheSeconds,
                   "Seconds a failed fetch is answered without fetching again (0: never)")
        ->capture_default_str()
        ->check(CLI::Range(0u, 86400u))
        ->needs(from);
    // The upper limit is 30 days, 2592000 seconds; 0 passes the check and means no background
    // refresh.
    app.add_option("--refresh-interval", upkeep.refreshIntervalSeconds,
                   "Seconds between refreshes of the store's units in the background\n"
                   "(0: none), each fetching the units due within --refresh-margin")
        ->capture_default_str()
        ->check(CLI::Range(0u, 30u * 86400u))
        ->needs(from);
    app.add_option("--refresh-margin", upkeep.refreshMarginSeconds,
                   "Seconds before a unit's next update from which a refresh fetches it")
        ->capture_default_str()
        ->check(CLI::Range(int64_t{0}, int64_t{3650} * 86400))
        ->needs(from);
}

} // namespace movra::zuv::verifyd
