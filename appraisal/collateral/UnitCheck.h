// The check every unit passes before it enters the store: its items verified with the library's
// entry points against the trust anchor at the current date, and its content matched to its place.
#pragma once

#include "appraisal/collateral/ItemFacts.h"
#include "appraisal/collateral/Unit.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace movra::zuv::collateral {

// What items are checked against.
struct TrustSettings {
    std::string rootCaPem; // the trust anchor of the enclave image in use
    int64_t now = 0;       // seconds since 1970-01-01T00:00:00Z
};

// Empty when the unit may enter the store; otherwise why it may not. TCB information and the QE
// identity are checked with rootCaCrl, the root CA CRL that is (or is about to be) in the store.
std::optional<std::string> refusalReason(const Unit& unit, std::string_view rootCaCrl, const TrustSettings& trust);

} // namespace movra::zuv::collateral
