// The root CA certificate that items are checked against: the one in --root-ca, or else the trust
// anchor file beside the enclave image in use.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <variant>

namespace movra::zuv::tools::collateral {

struct TrustProblem {
    std::string message;
};

// The first PEM certificate block of rootCaFile when given, else of "<image>.trust-anchor.pem".
std::variant<std::string, TrustProblem> trustedRootPem(const std::filesystem::path& image,
                                                       const std::optional<std::filesystem::path>& rootCaFile);

} // namespace movra::zuv::tools::collateral
