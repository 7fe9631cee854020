// A quote's collateral looked up in a collateral store by the FMSPC and CA type that the enclave
// reads from the quote.
#pragma once

#include "zuv/host/Collateral.hpp"
#include "zuv/host/Enclave.hpp"
#include "zuv/host/Result.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

namespace movra::zuv::collateral {

// What a lookup found: the quote's platform once the enclave has read it, and the collateral.
struct QuoteCollateralLookup {
    std::optional<host::FmspcAndCaType> platform; // unset when the enclave's FMSPC call failed
    host::Result<host::Collateral> collateral;
};

// The collateral in store for the FMSPC and CA type that the enclave reads from the quote. Errors:
// those of the enclave's FMSPC call, FileMissing for a unit the store lacks (naming the FMSPC, the
// CA type and the zuv-collateral command that fetches it), FileUnreadable for a unit that cannot be
// read and for a store folder that is not there ("no store at STORE").
QuoteCollateralLookup lookUpQuoteCollateral(const host::Enclave& enclave, std::span<const uint8_t> quote,
                                            const std::filesystem::path& store);

class CollateralCache;

// lookUpQuoteCollateral through a cache of the store's units, which still notices every unit
// replaced on disk; the same answers and errors.
QuoteCollateralLookup lookUpQuoteCollateral(const host::Enclave& enclave, std::span<const uint8_t> quote,
                                            CollateralCache& cache);

// lookUpQuoteCollateral through the cache for a platform already read from the quote (or the error
// of reading it), for a caller that finds the platform its own way; the same answers and errors.
QuoteCollateralLookup lookUpPlatformCollateral(const host::Result<host::FmspcAndCaType>& platform,
                                               CollateralCache& cache);

// lookUpQuoteCollateral's collateral alone.
host::Result<host::Collateral> collateralFromStore(const host::Enclave& enclave, std::span<const uint8_t> quote,
                                                   const std::filesystem::path& store);

} // namespace movra::zuv::collateral
