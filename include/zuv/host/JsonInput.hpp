// Reading JSON that comes from outside (a policy, a collateral bundle, a service request, a batch
// line, a store's documents) into a RapidJSON document with bounded nesting. Including this header
// needs RapidJSON's headers.
#pragma once

#include <rapidjson/fwd.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace movra::zuv::host {

// How deep objects and arrays may nest in a JSON input (the root is depth 1). Deeper text is refused
// when the parser reaches that depth, so that neither the parse nor any later walk of the document
// can exhaust the stack. The documents this project reads nest well under ten deep.
inline constexpr size_t MAX_JSON_NESTING_DEPTH = 64;

// Whether a member name may appear twice in one object.
enum class RepeatedMembers : uint8_t {
    Allowed, // the document keeps both, in their order
    Refused, // in any object at any depth
};

// Why a JSON input was refused.
struct JsonInputProblem {
    enum class Kind : uint8_t {
        NotJson,        // the grammar: detail is RapidJSON's message
        TooDeep,        // objects and arrays nest deeper than MAX_JSON_NESTING_DEPTH
        RepeatedMember, // a member name appears twice in one object (with RepeatedMembers::Refused)
        TrailingBytes,  // something other than white space follows the value (a NUL byte included)
    };
    Kind kind = Kind::NotJson;
    size_t offset = 0;      // where the reading stopped: the bracket that opens a level too many, the
                            // end of a repeated name, the first byte after the value
    std::string member;     // RepeatedMember: the member's path from the root ("policy", "a.b", "a[2].b")
    std::string rootMember; // RepeatedMember: the root object's member that is or holds it ("policy", "a")
    std::string detail;     // NotJson: what RapidJSON found wrong

    // The problem as a sentence about the input named by subject ("the body"), ending with the
    // offset: "the body holds member \"policy\" twice at offset 40".
    std::string describe(std::string_view subject) const;
};

// Parses text as exactly one JSON value (a leading UTF-8 byte order mark and white space around it
// are allowed) into document, with RapidJSON's strict grammar and without recursion. Returns nothing
// when document holds the value; otherwise document is null and the problem says why. Throws only
// std::bad_alloc.
std::optional<JsonInputProblem> parseJsonInput(std::string_view text, rapidjson::Document& document,
                                               RepeatedMembers repeated = RepeatedMembers::Allowed);

} // namespace movra::zuv::host
