// Choosing the media type of an answer from the request's Accept header.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace movra::zuv::verifyd {

// What the Accept header chose among the types offered.
struct MediaTypeChoice {
    std::optional<size_t> chosen; // the index of the type offered to answer with; nullopt: none is acceptable
    std::string problem;          // not empty when the header is malformed; then chosen is nullopt
};

// Reads an Accept header, a comma-separated list of media ranges each with optional parameters:
//   Accept      = [ element *( OWS "," OWS element ) ]    empty elements are skipped
//   element     = ( "*/*" / type "/*" / type "/" subtype ) *( OWS ";" OWS name "=" value )
//   value       = token / quoted-string
//   q's value   = "0" [ "." 0*3DIGIT ] / "1" [ "." 0*3"0" ]
// Types and names compare without regard to case; parameters other than q are not compared (the
// types offered have none). Each type offered takes the quality of the most specific range that
// matches it (the type itself, then type/*, then */*; the first of equals), or 0 when none does.
// The type with the highest quality above 0 is chosen; between equals, the one matched by the more
// specific range, and then the one offered first. A header without a range (or none) accepts everything, so the first
// type offered is chosen. offered: lower-case type/subtype texts.
MediaTypeChoice chooseMediaType(std::string_view accept, std::span<const std::string_view> offered);

} // namespace movra::zuv::verifyd
