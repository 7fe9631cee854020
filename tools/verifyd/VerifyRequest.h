// The body of a verify or FMSPC request, decoded once at the boundary.
#pragma once

#include "zuv/appraisal/AppraisalPolicy.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace movra::zuv::verifyd {

struct VerifyRequest {
    std::vector<uint8_t> quote;
    std::optional<std::string> nonce;                 // hex, as given
    std::optional<int64_t> checkDate;                 // unset: now
    std::optional<appraisal::AppraisalPolicy> policy; // members that override the service's policy
};

// A body that cannot be read: the member at fault ("quote", "policy.mrEnclave", "" for the body
// itself) and what is wrong.
struct RequestProblem {
    std::string field;
    std::string message;
};

// Largest nonce, in hex digits.
inline constexpr size_t MAX_NONCE_HEX_DIGITS = 128;

// A JSON body:
//   {"quote": BASE64,                      required, the quote's bytes
//    "nonce": "HEX",                       optional, 2 to 128 hex digits, an even number
//    "checkDate": "YYYY-MM-DDThh:mm:ssZ",  optional
//    "policy": {policy file members}}      optional, "version" may be left out
// Unknown members are refused, and so are a member named twice in any object (the problem names the
// body's member that holds it), nesting deeper than host::MAX_JSON_NESTING_DEPTH and bytes after the
// object (these two name the body).
std::variant<VerifyRequest, RequestProblem> parseJsonRequest(std::string_view body);

// An application/octet-stream body: the quote itself.
std::variant<VerifyRequest, RequestProblem> parseRawQuoteRequest(std::string_view body);

} // namespace movra::zuv::verifyd
