// A verification whose quote's platform the store lacks, with --collateral-service: the platform's
// collateral fetched (once for all the requests that need it at the same time), or the answer that
// says why it could not be.
#pragma once

#include "RequestHandler.h"
#include "zuv/appraisal/Verifier.hpp"

#include <cstdint>
#include <optional>

namespace movra::zuv::verifyd {

// Whether the appraisal failed for a unit the store lacks, the quote's platform being known.
bool isStoreMiss(const appraisal::AppraisalError& refusal) noexcept;

// Fetches the missing platform's collateral at `now`: nullopt once it is in the store (the
// verification is then made again), else the answer: 422 when the collateral service has none for
// the platform, 502 when it cannot be reached or gives collateral that is refused, 503 when the
// store cannot be written or another request's fetch did not end within --fetch-timeout.
std::optional<ServiceResponse> fetchOnMiss(collateral::PlatformFetcher& fetcher,
                                           const appraisal::AppraisalError& refusal, int64_t now);

} // namespace movra::zuv::verifyd
