// The host's explanation of why the enclave did not verify a quote: the library's own entry points
// run on the same quote and collateral against the image's trust anchor, each failing check named
// with its collateral item, its file, the library status and a hint where one helps. It is never a
// verification result: the verdict and the decision stay the enclave's.
#pragma once

#include "zuv/host/AppraisalResult.hpp"
#include "zuv/host/Collateral.hpp"
#include "zuv/host/TrustAnchor.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace movra::zuv::tools::verify {

// A collateral folder, or a store whose units held the items.
struct CollateralSource {
    std::filesystem::path folder;
    bool isStore = false;
};

struct DiagnosisInputs {
    std::span<const uint8_t> quote;
    std::string quotePath;
    const host::Collateral& collateral;
    CollateralSource collateralSource;
    const host::TrustAnchor& trustAnchor; // the image's, read from its sidecar file
    int64_t checkDate = 0;
};

// The notes of every check that fails on the host, in the order the enclave makes them; expiry
// alone is not a failure (the enclave goes on with it). A single note when the trust anchor file
// cannot be read, as nothing can be checked without it.
std::vector<host::DiagnosisNote> diagnoseFailedVerification(const DiagnosisInputs& inputs);

// When a PEM file of the collateral folder holds DER, a sentence naming it; nullopt otherwise.
std::optional<std::string> derFileHint(const std::filesystem::path& collateralFolder);

} // namespace movra::zuv::tools::verify
