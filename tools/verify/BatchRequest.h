// One request of zuv-verify verify-batch: a JSON Lines line read into what to verify.
#pragma once

#include "zuv/appraisal/AppraisalPolicy.hpp"
#include "zuv/host/Result.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace movra::zuv::tools::verify {

struct BatchRequest {
    std::optional<std::string> idJson;    // "id" as compact JSON, echoed in the result
    std::optional<std::string> quotePath; // "quotePath", read when the request runs
    std::vector<uint8_t> quote;           // "quoteBase64" decoded, when no quotePath
    std::string collateralPath;           // "collateral" (a folder or a bundle) or "store"
    bool fromStore = false;               // collateralPath names a collateral store
    std::optional<int64_t> checkDate;     // "checkDate"; nullopt for now
    appraisal::AppraisalPolicy policy;    // "policy"; the defaults when absent
    std::optional<std::string> nonceText; // "nonce", 32 hex digits, echoed in the result
};

// A line that is not a request: why, and its id when one could be read.
struct BatchRequestError {
    std::optional<std::string> idJson;
    std::string message;
};

// Reads one line:
//   {"id": any JSON value,                        optional, echoed
//    "quotePath": path | "quoteBase64": base64,   exactly one
//    "collateral": folder or bundle path | "store": collateral store path,   exactly one
//    "nonce": 32 hex digits, "checkDate": "YYYY-MM-DDThh:mm:ssZ" | "now",    optional
//    "policy": {the members of a policy file; "version" may be left out}}    optional
// No other member is allowed, nor a member named twice in any object, nor nesting deeper than
// host::MAX_JSON_NESTING_DEPTH.
std::variant<BatchRequest, BatchRequestError> parseBatchRequest(std::string_view line);

} // namespace movra::zuv::tools::verify
