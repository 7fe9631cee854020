// The root CA certificate that collateral is checked against before it enters a store: a given
// certificate file, or else the trust anchor file beside the enclave image in use.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <variant>

namespace movra::zuv::collateral {

struct TrustProblem {
    std::string message;
};

// The first PEM certificate block of rootCaFile when given, else of "<image>.trust-anchor.pem".
std::variant<std::string, TrustProblem> trustedRootPem(const std::filesystem::path& image,
                                                       const std::optional<std::filesystem::path>& rootCaFile);

} // namespace movra::zuv::collateral
