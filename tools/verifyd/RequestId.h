// The id of a request, for the logs of the service and of the client: the client's own X-Request-Id
// when it is one the service can write everywhere unchanged, else one the service makes.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace movra::zuv::verifyd {

inline constexpr size_t MAX_REQUEST_ID_CHARS = 128;
inline constexpr size_t MADE_REQUEST_ID_BYTES = 16; // 128 random bits, written as 32 lower-case hex digits

struct RequestId {
    std::string id;      // the id answered, logged and written into the result
    std::string refused; // why the request's own id was not taken; empty when it was, or none came
};

// The request's X-Request-Id (nullopt when it has none) if it is 1 to MAX_REQUEST_ID_CHARS of
// A-Z a-z 0-9 and - _ . : / + = , else a new one; the new one is empty if no random bytes came.
RequestId requestIdFor(std::optional<std::string_view> given);

} // namespace movra::zuv::verifyd
