// The value forms that a policy file and the command-line options share.
#include "host/Guarded.h"
#include "zuv/JarnTypes.h"
#include "zuv/appraisal/AppraisalPolicy.hpp"
#include "zuv/host/HexText.hpp"

#include <algorithm>
#include <charconv>

namespace movra::zuv::appraisal {

namespace {

// Ties a verdict code to its spelling and to whether a policy may accept it, so that printing a
// verdict and parsing one use the same names.
struct VerdictName {
    uint32_t verdict;
    std::string_view name;
    bool acceptable;
};

// Searched by code in policyVerdictName and by name in parseAcceptedVerdict. A code without a row
// prints as UNKNOWN, and its name is refused as unknown. The error text at the end of
// parseAcceptedVerdict lists the acceptable names by hand, so a change to the third column has to
// be repeated there.
constexpr VerdictName VERDICT_NAMES[] = {
    {JARN_VERDICT_OK, "OK", true},
    {JARN_VERDICT_CONFIG_NEEDED, "CONFIG_NEEDED", true},
    {JARN_VERDICT_OUT_OF_DATE, "OUT_OF_DATE", true},
    {JARN_VERDICT_OUT_OF_DATE_CONFIG_NEEDED, "OUT_OF_DATE_CONFIG_NEEDED", true},
    {JARN_VERDICT_INVALID_SIGNATURE, "INVALID_SIGNATURE", false},
    {JARN_VERDICT_REVOKED, "REVOKED", false},
    {JARN_VERDICT_UNSPECIFIED, "UNSPECIFIED", false},
};

// "VALUE" or "VALUE/MASK", each of exactly 2 * size hex digits; the mask defaults to all ones.
template <size_t Size>
std::optional<std::pair<std::array<uint8_t, Size>, std::array<uint8_t, Size>>> parseMasked(std::string_view text)
{
    const size_t slash = text.find('/');
    // Without a slash, find gives npos and substr(0, npos) is the whole text. Only the first slash
    // splits: in "00000001/FFFFFFFF/00" the mask part is "FFFFFFFF/00", which is not eight hex
    // digits and is refused.
    const auto value = host::parseHex(text.substr(0, slash), Size);
    const auto mask = slash == std::string_view::npos
                          ? std::optional<std::vector<uint8_t>>(std::vector<uint8_t>(Size, 0xFF))
                          : host::parseHex(text.substr(slash + 1), Size);
    if (!value || !mask) {
        return std::nullopt;
    }
    std::pair<std::array<uint8_t, Size>, std::array<uint8_t, Size>> parsed;
    // Both copies write into fixed arrays, so they depend on parseHex having given exactly Size
    // bytes.
    std::copy(value->begin(), value->end(), parsed.first.begin());
    std::copy(mask->begin(), mask->end(), parsed.second.begin());
    return parsed;
}

template <size_t Size>
bool hasBitsOutsideMask(const std::array<uint8_t, Size>& value, const std::array<uint8_t, Size>& mask)
{
    for (size_t i = 0; i < Size; ++i) {
        // Value 0x05 with mask 0x04 gives 0x05 & 0xFB = 0x01, a bit the mask excludes, so the pair
        // contradicts itself. Under the default all-ones mask the complement is zero and no value
        // fails.
        if ((value[i] & static_cast<uint8_t>(~mask[i])) != 0) {
            return true;
        }
    }
    return false;
}

uint32_t bigEndian(const std::array<uint8_t, 4>& bytes)
{
    // Each byte is widened before its shift: left alone it would promote to int, and 0x80 << 24
    // does not fit a 32-bit one. Bytes 12 34 56 78 give 0x12345678, so the number reads as its
    // digits were written.
    return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | bytes[3];
}

} // namespace

std::string_view policyVerdictName(uint32_t verdict) noexcept
{
    for (const VerdictName& entry : VERDICT_NAMES) {
        if (entry.verdict == verdict) {
            return entry.name;
        }
    }
    return "UNKNOWN";
}

host::Result<Measurement> parseMeasurementValue(std::string_view text) noexcept
{
    return host::guarded<Measurement>([&]() -> host::Result<Measurement> {
        const auto bytes = host::parseHex(text, Measurement{}.size());
        if (!bytes) {
            return host::invalidArgument("expected 64 hex digits");
        }
        Measurement measurement{};
        std::copy(bytes->begin(), bytes->end(), measurement.begin());
        return measurement;
    });
}

host::Result<uint16_t> parseSvnValue(std::string_view text) noexcept
{
    return host::guarded<uint16_t>([&]() -> host::Result<uint16_t> {
        uint16_t value = 0;
        const auto [end, problem] = std::from_chars(text.data(), text.data() + text.size(), value);
        // from_chars skips no blanks, takes no sign for an unsigned type and stops at the first
        // non-digit. So "65536" fails as out of range, "12x" fails because end is not the end of
        // the text, and "007" is accepted as 7.
        if (text.empty() || problem != std::errc() || end != text.data() + text.size()) {
            return host::invalidArgument("expected a decimal number from 0 to 65535");
        }
        return value;
    });
}

host::Result<MaskedAttributes> parseAttributesValue(std::string_view text) noexcept
{
    return host::guarded<MaskedAttributes>([&]() -> host::Result<MaskedAttributes> {
        const auto parsed = parseMasked<16>(text);
        if (!parsed) {
            return host::invalidArgument("expected 32 hex digits, optionally followed by '/' and a 32-digit mask");
        }
        if (hasBitsOutsideMask(parsed->first, parsed->second)) {
            return host::invalidArgument("the value has bits set outside the mask");
        }
        return MaskedAttributes{parsed->first, parsed->second};
    });
}

host::Result<MaskedMiscSelect> parseMiscSelectValue(std::string_view text) noexcept
{
    return host::guarded<MaskedMiscSelect>([&]() -> host::Result<MaskedMiscSelect> {
        const auto parsed = parseMasked<4>(text);
        if (!parsed) {
            return host::invalidArgument("expected 8 hex digits, optionally followed by '/' and an 8-digit mask");
        }
        const MaskedMiscSelect masked{bigEndian(parsed->first), bigEndian(parsed->second)};
        if ((masked.value & ~masked.mask) != 0) {
            return host::invalidArgument("the value has bits set outside the mask");
        }
        return masked;
    });
}

host::Result<std::vector<uint8_t>> parseReportDataValue(std::string_view text) noexcept
{
    return host::guarded<std::vector<uint8_t>>([&]() -> host::Result<std::vector<uint8_t>> {
        constexpr size_t MAX_DIGITS = 2 * 64;
        std::optional<std::vector<uint8_t>> bytes;
        // The length of the text decides how many bytes are expected: "abcd" asks for 2, and 128
        // digits ask for the full 64. Empty, odd or longer texts never reach parseHex and leave
        // bytes unset.
        if (!text.empty() && text.size() <= MAX_DIGITS && text.size() % 2 == 0) {
            bytes = host::parseHex(text, text.size() / 2);
        }
        if (!bytes) {
            return host::invalidArgument("expected an even number of hex digits, 2 to 128 (128 for an exact match, "
                                         "fewer for a prefix)");
        }
        return std::move(*bytes);
    });
}

host::Result<uint32_t> parseAcceptedVerdict(std::string_view text) noexcept
{
    return host::guarded<uint32_t>([&]() -> host::Result<uint32_t> {
        for (const VerdictName& entry : VERDICT_NAMES) {
            if (entry.name == text) {
                // A known but unacceptable verdict gets its own message, so REVOKED is not
                // reported as a misspelling. The match is exact, so "ok" in lower case ends as
                // unknown.
                if (!entry.acceptable) {
                    return host::invalidArgument("the verdict " + std::string(text) + " can never be accepted");
                }
                return entry.verdict;
            }
        }
        return host::invalidArgument("unknown verdict '" + std::string(text) +
                                     "' (expected OK, CONFIG_NEEDED, OUT_OF_DATE or OUT_OF_DATE_CONFIG_NEEDED)");
    });
}

} // namespace movra::zuv::appraisal
