// GET /: the service's state for a person, as one HTML page with no external asset and no script:
// the version, the trust anchor's and every signing key's fingerprints, whether the service is
// ready, the appraisals counted by decision and by FMSPC since start, and the store's units with
// their freshness timeline (appraisal/collateral/FreshnessTimeline.h).
#pragma once

#include "RequestHandler.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace movra::zuv::verifyd {

// The page's units are the store's first this many; the page says how many it leaves out.
inline constexpr size_t STATUS_PAGE_MAX_UNITS = 1000;

// The Content-Security-Policy of the page: nothing may load, run or be framed, and the one style
// sheet allowed is the page's own, by its SHA-256.
std::string statusPagePolicy();

// The page at now: text/html, with statusPagePolicy(). Every text from the store, a key file or
// the session store is HTML-escaped.
ServiceResponse statusPage(const ServiceContext& context, int64_t now);

} // namespace movra::zuv::verifyd
