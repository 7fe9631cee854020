// zuv-verify --store: a quote's collateral looked up in a collateral store.
#pragma once

#include "zuv/host/Collateral.hpp"
#include "zuv/host/Enclave.hpp"
#include "zuv/host/Result.hpp"

#include <cstdint>
#include <filesystem>
#include <span>

namespace movra::zuv::tools::verify {

// The collateral in store for the FMSPC and CA type that the enclave reads from the quote. Errors:
// those of the enclave's FMSPC call, FileMissing for a unit the store lacks (naming the FMSPC, the
// CA type and the zuv-collateral command that fetches it), FileUnreadable.
host::Result<host::Collateral> collateralFromStore(const host::Enclave& enclave, std::span<const uint8_t> quote,
                                                   const std::filesystem::path& store);

} // namespace movra::zuv::tools::verify
