/*
 * Picks, from the media types on offer, the one that an HTTP Accept header prefers. The header is
 * cut at commas, and each element is read into a lower-case range with its quality. For each
 * offered type the most specific matching range sets the quality; the highest quality then wins,
 * next the closer match, next the earlier offer. A malformed header sets problem and ends the
 * choice, and a header without ranges takes the first offer.
 */
#include "AcceptHeader.h"

#include <algorithm>
#include <vector>

namespace movra::zuv::verifyd {

namespace {

constexpr int FULL_QUALITY = 1000; // qualities in thousandths

bool isTokenChar(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool isToken(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), isTokenChar);
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

std::string lowerCase(std::string_view text)
{
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lower;
}

// Splits text at each separator outside a quoted string; nullopt when a quoted string is not closed.
std::optional<std::vector<std::string_view>> splitOutsideQuotes(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    size_t start = 0;
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        // Inside quotes a backslash also skips the character after it, so an escaped quote does
        // not end the string and a separator behind it still does not split.
        if (quoted && text[i] == '\\') {
            ++i;
        } else if (text[i] == '"') {
            quoted = !quoted;
        } else if (!quoted && text[i] == separator) {
            parts.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    if (quoted) {
        return std::nullopt;
    }
    // The rest is added even when it is empty, so the result has at least one part, which front()
    // in readRange needs.
    parts.push_back(text.substr(start));
    return parts;
}

bool isQuotedString(std::string_view text)
{
    return text.size() >= 2 && text.front() == '"' && text.back() == '"';
}

// "0" [ "." 0*3DIGIT ] / "1" [ "." 0*3"0" ], in thousandths.
std::optional<int> qualityOf(std::string_view text)
{
    // Five characters are the most, as in 0.125; the digit loop below starts at index 2, behind
    // the point.
    if (text.empty() || (text[0] != '0' && text[0] != '1') || text.size() > 5 || (text.size() > 1 && text[1] != '.')) {
        return std::nullopt;
    }
    int thousandths = text[0] == '1' ? FULL_QUALITY : 0;
    int scale = 100;
    for (size_t i = 2; i < text.size(); ++i, scale /= 10) {
        if (text[i] < '0' || text[i] > '9') {
            return std::nullopt;
        }
        // For 0.85 the scale goes 100, then 10: 800 + 50 = 850. 1.001 gives 1001 and is turned
        // down below.
        thousandths += (text[i] - '0') * scale;
    }
    return thousandths <= FULL_QUALITY ? std::optional<int>(thousandths) : std::nullopt;
}

struct MediaRange {
    std::string type;    // lower-case; "*" for any
    std::string subtype; // lower-case; "*" for any
    int quality = FULL_QUALITY;
};

// One element of the list, or the problem with it.
std::optional<MediaRange> readRange(std::string_view element, std::string& problem)
{
    const auto pieces = splitOutsideQuotes(element, ';');
    if (!pieces) {
        problem = "a quoted string is not closed";
        return std::nullopt;
    }
    const std::string_view range = trimmed(pieces->front());
    const size_t slash = range.find('/');
    MediaRange read;
    if (slash != std::string_view::npos && isToken(range.substr(0, slash)) && isToken(range.substr(slash + 1))) {
        read.type = lowerCase(range.substr(0, slash));
        read.subtype = lowerCase(range.substr(slash + 1));
    }
    if (read.type.empty() || (read.type == "*" && read.subtype != "*")) {
        problem = "'" + std::string(range) + "' is not a media range (type/subtype, type/* or */*)";
        return std::nullopt;
    }
    for (size_t i = 1; i < pieces->size(); ++i) {
        const std::string_view parameter = trimmed((*pieces)[i]);
        if (parameter.empty()) {
            continue;
        }
        const size_t equals = parameter.find('=');
        const std::string_view name = parameter.substr(0, std::min(equals, parameter.size()));
        const std::string_view value =
            equals == std::string_view::npos ? std::string_view() : parameter.substr(equals + 1);
        // A parameter without '=' has an empty value, which is neither a token nor a quoted
        // string, so it is refused.
        if (!isToken(name) || (!isToken(value) && !isQuotedString(value))) {
            problem =
                "'" + std::string(parameter) + "' of '" + std::string(range) + "' is not a parameter (name=value)";
            return std::nullopt;
        }
        // Other parameters are checked for form and then ignored, so text/html;level=1 counts as
        // text/html. If q is repeated, the last one stays.
        if (lowerCase(name) == "q") {
            const auto quality = qualityOf(value);
            if (!quality) {
                problem = "the quality q=" + std::string(value) + " of '" + std::string(range) +
                          "' is not a number from 0 to 1 with at most three decimals";
                return std::nullopt;
            }
            read.quality = *quality;
        }
    }
    return read;
}

// How specifically a range names a type: 3 the type itself, 2 type/*, 1 */*, 0 not at all.
int specificity(const MediaRange& range, std::string_view offered)
{
    // offered must be a lower-case type/subtype, since ranges are held in lower case and compared
    // exactly.
    const size_t slash = offered.find('/');
    const std::string_view type = offered.substr(0, slash);
    const std::string_view subtype = offered.substr(slash + 1);
    if (range.type == "*") {
        return 1;
    }
    if (range.type != type) {
        return 0;
    }
    return range.subtype == "*" ? 2 : range.subtype == subtype ? 3 : 0;
}

} // namespace

MediaTypeChoice chooseMediaType(std::string_view accept, std::span<const std::string_view> offered)
{
    MediaTypeChoice choice;
    const auto elements = splitOutsideQuotes(accept, ',');
    if (!elements) {
        choice.problem = "Accept: a quoted string is not closed";
        return choice;
    }
    std::vector<MediaRange> ranges;
    for (const std::string_view element : *elements) {
        if (trimmed(element).empty()) {
            continue;
        }
        std::string problem;
        auto range = readRange(element, problem);
        if (!range) {
            choice.problem = "Accept: " + problem;
            return choice;
        }
        ranges.push_back(std::move(*range));
    }
    if (ranges.empty()) {
        if (!offered.empty()) {
            choice.chosen = 0;
        }
        return choice;
    }
    int bestQuality = 0;
    int bestSpecificity = 0;
    for (size_t i = 0; i < offered.size(); ++i) {
        int quality = 0;
        int matched = 0;
        for (const MediaRange& range : ranges) {
            const int how = specificity(range, offered[i]);
            if (how > matched) {
                matched = how;
                quality = range.quality;
            }
        }
        if (quality > bestQuality || (quality == bestQuality && quality > 0 && matched > bestSpecificity)) {
            choice.chosen = i;
            bestQuality = quality;
            bestSpecificity = matched;
        }
    }
    return choice;
}

} // namespace movra::zuv::verifyd
