// The FMSPC and CA type of a request's quote, which choose the collateral handed to the verify call.
#pragma once

#include "Metrics.h"
#include "PlatformCache.h"
#include "zuv/host/Enclave.hpp"
#include "zuv/host/Result.hpp"

#include <cstdint>
#include <optional>
#include <span>

namespace movra::zuv::verifyd {

// The SHA-256 of the quote's PCK certificate chain as the enclave reads it, the text before the
// first NUL of the certification data (host::pckChainText): what follows a NUL cannot change the
// enclave's answer, so it does not make another entry either. Nullopt when the quote's framing is
// not one the enclave reads, or its certification data is not a PCK chain.
std::optional<ChainDigest> pckChainDigest(std::span<const uint8_t> quote) noexcept;

// The quote's platform from the cache when its chain was seen (a hit), otherwise the enclave's
// FMSPC call (a miss), whose answer is kept when it is one. The cache can only choose collateral:
// the verify call still checks the whole quote and chain, so a wrong choice fails, never passes.
// Errors: those of Enclave::fmspcAndCaType, unchanged.
host::Result<host::FmspcAndCaType> platformOf(const host::Enclave& enclave, std::span<const uint8_t> quote,
                                              PlatformCache& cache, Metrics& metrics);

} // namespace movra::zuv::verifyd
