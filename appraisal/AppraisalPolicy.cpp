/*
 * Works on appraisal policies as plain values: lays one over another, combines two so that a quote
 * must meet both, and writes the canonical JSON whose SHA-256 digest identifies a policy. An
 * absent optional member asks for nothing, while a list that is present but empty can be met by
 * nothing, so the two must stay apart throughout. Defaults for verdicts and expired collateral
 * come from two accessors and are not stored in the policy. The digest covers the canonical text
 * byte for byte, so changing a member's order, name or format there changes digests too.
 */
#include "zuv/appraisal/AppraisalPolicy.hpp"
#include "host/Guarded.h"
#include "zuv/JarnTypes.h"
#include "zuv/host/HexText.hpp"

#include <openssl/evp.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <type_traits>

namespace movra::zuv::appraisal {

namespace {

using JsonWriter = rapidjson::Writer<rapidjson::StringBuffer>;

// The length is passed along because a string_view need not end in a NUL.
void key(JsonWriter& writer, std::string_view name)
{
    writer.Key(name.data(), static_cast<rapidjson::SizeType>(name.size()));
}

void text(JsonWriter& writer, std::string_view value)
{
    writer.String(value.data(), static_cast<rapidjson::SizeType>(value.size()));
}

// Takes its list by value, so the caller's copy keeps its order: {3, 1, 3} comes back as {1, 3}.
// std::unique drops only neighbouring duplicates, which is why the sort has to come first.
template <typename T>
std::vector<T> sortedUnique(std::vector<T> items)
{
    std::sort(items.begin(), items.end());
    items.erase(std::unique(items.begin(), items.end()), items.end());
    return items;
}

// An absent list writes no member at all, while an empty one writes [], so the digest tells "no
// requirement" from "nothing accepted".
void measurements(JsonWriter& writer, std::string_view name, const std::optional<std::vector<Measurement>>& list)
{
    if (!list) {
        return;
    }
    key(writer, name);
    writer.StartArray();
    // Sorting here makes two policies that list the same measurements in another order, or with
    // repeats, give the same text.
    for (const Measurement& measurement : sortedUnique(*list)) {
        text(writer, host::toHex(measurement));
    }
    writer.EndArray();
}

std::string hex32(uint32_t value)
{
    // Eight digits and the closing NUL; 0x1F becomes 0000001F.
    char digits[9];
    std::snprintf(digits, sizeof digits, "%08X", static_cast<unsigned>(value));
    return digits;
}

// The added policy's value comes first and the existing policy's second; the two strings have the
// same type, so swapped arguments would compile and blame the wrong side.
std::string conflict(std::string_view name, const std::string& added, const std::string& policy)
{
    return "policy member '" + std::string(name) + "': " + added + " contradicts the " + policy +
           " of the policy it is added to, so that no quote could meet both";
}

// The values both lists accept; either one alone when the other is absent.
template <typename T>
std::optional<std::vector<T>> intersection(const std::optional<std::vector<T>>& first,
                                           const std::optional<std::vector<T>>& second)
{
    if (!first || !second) {
        // With one list absent the other is returned as it stands, unsorted; with both absent the
        // result is absent too.
        return first ? first : second;
    }
    const std::vector<T> a = sortedUnique(*first);
    const std::vector<T> b = sortedUnique(*second);
    std::vector<T> both;
    // std::set_intersection needs both ranges sorted, hence the copies above. {1, 2, 3} and {2, 3,
    // 4} give {2, 3}; lists with nothing in common give a present, empty list and not an error,
    // and the decision later turns that into a reason.
    std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(both));
    return both;
}

// Masked comparisons that both hold: they must agree on the bits both masks cover. Value and mask are
// a byte array each (attributes) or one integer (miscSelect).
template <typename Bits>
std::optional<std::pair<Bits, Bits>> bothMasked(const Bits& value1, const Bits& mask1, const Bits& value2,
                                                const Bits& mask2)
{
    if constexpr (std::is_integral_v<Bits>) {
        // Each value must have no bits outside its own mask; then value1 & mask2 is value1 on the
        // shared bits alone. For 01/03 and 04/06 the shared bit is 02, both sides are 0, and the
        // combination is 05/07. With 02/03 and 04/06 the sides are 2 and 0, so no input could
        // satisfy both.
        if ((value1 & mask2) != (value2 & mask1)) {
            return std::nullopt;
        }
        return std::pair<Bits, Bits>(value1 | value2, mask1 | mask2);
    } else {
        std::pair<Bits, Bits> combined;
        for (size_t i = 0; i < value1.size(); ++i) {
            if ((value1[i] & mask2[i]) != (value2[i] & mask1[i])) {
                return std::nullopt;
            }
            // The casts narrow the int that | yields for bytes.
            combined.first[i] = static_cast<uint8_t>(value1[i] | value2[i]);
            combined.second[i] = static_cast<uint8_t>(mask1[i] | mask2[i]);
        }
        return combined;
    }
}

} // namespace

// An absent list stands for JARN_VERDICT_OK alone; a present but empty list stays empty and
// accepts no verdict.
std::vector<uint32_t> acceptedVerdicts(const AppraisalPolicy& policy)
{
    return policy.acceptVerdicts ? sortedUnique(*policy.acceptVerdicts)
                                 : std::vector<uint32_t>{static_cast<uint32_t>(JARN_VERDICT_OK)};
}

bool allowsExpiredCollateral(const AppraisalPolicy& policy) noexcept
{
    return policy.allowExpiredCollateral.value_or(false);
}

// Replaces whole members: a list in overrides takes the place of the file's list and is not merged
// with it, and a value travels together with its mask. An override can therefore loosen the file's
// policy, unlike combinePolicies, but it cannot remove a requirement, since an absent member
// leaves the file's one standing.
AppraisalPolicy overridePolicy(AppraisalPolicy file, const AppraisalPolicy& overrides)
{
    const auto take = [](auto& target, const auto& source) {
        if (source) {
            target = source;
        }
    };
    take(file.mrEnclave, overrides.mrEnclave);
    take(file.mrSigner, overrides.mrSigner);
    take(file.isvProdId, overrides.isvProdId);
    take(file.minIsvSvn, overrides.minIsvSvn);
    take(file.attributes, overrides.attributes);
    take(file.miscSelect, overrides.miscSelect);
    take(file.reportData, overrides.reportData);
    take(file.acceptVerdicts, overrides.acceptVerdicts);
    take(file.allowExpiredCollateral, overrides.allowExpiredCollateral);
    return file;
}

// Builds the policy that holds only where both inputs hold, or an invalidArgument error when two
// single values exclude each other. The work runs inside host::guarded because strings and vectors
// can throw while allocating, and an exception leaving a noexcept function ends the process.
host::Result<AppraisalPolicy> combinePolicies(const AppraisalPolicy& policy, const AppraisalPolicy& added) noexcept
{
    return host::guarded<AppraisalPolicy>([&]() -> host::Result<AppraisalPolicy> {
        AppraisalPolicy combined;
        combined.mrEnclave = intersection(policy.mrEnclave, added.mrEnclave);
        combined.mrSigner = intersection(policy.mrSigner, added.mrSigner);

        combined.isvProdId = policy.isvProdId ? policy.isvProdId : added.isvProdId;
        if (policy.isvProdId && added.isvProdId && *policy.isvProdId != *added.isvProdId) {
            return host::invalidArgument(
                conflict("isvProdId", std::to_string(*added.isvProdId), std::to_string(*policy.isvProdId)));
        }

        // The higher minimum implies the lower: 3 and 5 give 5. Zero is neutral for the side that
        // has none, and the outer test keeps the member absent when neither policy sets a minimum.
        if (policy.minIsvSvn || added.minIsvSvn) {
            combined.minIsvSvn = std::max(policy.minIsvSvn.value_or(0), added.minIsvSvn.value_or(0));
        }

        // This settles the cases where at most one side has the member; when both have it, the
        // block below replaces the value or returns an error.
        combined.attributes = policy.attributes ? policy.attributes : added.attributes;
        if (policy.attributes && added.attributes) {
            const auto both = bothMasked(policy.attributes->value, policy.attributes->mask, added.attributes->value,
                                         added.attributes->mask);
            if (!both) {
                return host::invalidArgument(conflict(
                    "attributes", host::toHex(added.attributes->value) + "/" + host::toHex(added.attributes->mask),
                    host::toHex(policy.attributes->value) + "/" + host::toHex(policy.attributes->mask)));
            }
            combined.attributes = MaskedAttributes{both->first, both->second};
        }

        combined.miscSelect = policy.miscSelect ? policy.miscSelect : added.miscSelect;
        if (policy.miscSelect && added.miscSelect) {
            const auto both = bothMasked(policy.miscSelect->value, policy.miscSelect->mask, added.miscSelect->value,
                                         added.miscSelect->mask);
            if (!both) {
                return host::invalidArgument(
                    conflict("miscSelect", hex32(added.miscSelect->value) + "/" + hex32(added.miscSelect->mask),
                             hex32(policy.miscSelect->value) + "/" + hex32(policy.miscSelect->mask)));
            }
            combined.miscSelect = MaskedMiscSelect{both->first, both->second};
        }

        combined.reportData = policy.reportData ? policy.reportData : added.reportData;
        if (policy.reportData && added.reportData) {
            const std::vector<uint8_t>& a = *policy.reportData;
            const std::vector<uint8_t>& b = *added.reportData;
            // The shorter value must be a prefix of the longer, because report data is compared by
            // prefix: 0102 and 010203 combine to 010203. Passing the shorter range first also
            // keeps std::equal from reading past the end of the other.
            const std::vector<uint8_t>& shorter = a.size() <= b.size() ? a : b;
            const std::vector<uint8_t>& longer = a.size() <= b.size() ? b : a;
            if (!std::equal(shorter.begin(), shorter.end(), longer.begin())) {
                return host::invalidArgument(conflict("reportData", host::toHex(b), host::toHex(a)));
            }
            combined.reportData = longer;
        }

        // What added leaves out adds nothing: its absent members do not stand for their defaults.
        combined.acceptVerdicts = policy.acceptVerdicts;
        if (added.acceptVerdicts) {
            // The first policy does count with its default: if it names no verdicts, the result
            // can hold JARN_VERDICT_OK at most, however many verdicts the added policy lists.
            combined.acceptVerdicts = intersection(std::optional(acceptedVerdicts(policy)), added.acceptVerdicts);
        }
        combined.allowExpiredCollateral = policy.allowExpiredCollateral;
        if (added.allowExpiredCollateral) {
            // Both sides must allow it, and an absent member in the first policy counts as false,
            // so an added true cannot loosen that policy.
            combined.allowExpiredCollateral = allowsExpiredCollateral(policy) && *added.allowExpiredCollateral;
        }
        return combined;
    });
}

// Members are written in a fixed order and the two defaults are spelled out, so a policy without
// acceptVerdicts and one listing just JARN_VERDICT_OK share one text and one digest. The other
// members appear only when set.
std::string canonicalPolicyJson(const AppraisalPolicy& policy)
{
    rapidjson::StringBuffer buffer;
    JsonWriter writer(buffer);
    writer.StartObject();
    key(writer, "version");
    writer.Int64(POLICY_VERSION);
    measurements(writer, "mrEnclave", policy.mrEnclave);
    measurements(writer, "mrSigner", policy.mrSigner);
    if (policy.isvProdId) {
        key(writer, "isvProdId");
        writer.Uint(*policy.isvProdId);
    }
    if (policy.minIsvSvn) {
        key(writer, "minIsvSvn");
        writer.Uint(*policy.minIsvSvn);
    }
    if (policy.attributes) {
        key(writer, "attributes");
        text(writer, host::toHex(policy.attributes->value) + "/" + host::toHex(policy.attributes->mask));
    }
    if (policy.miscSelect) {
        key(writer, "miscSelect");
        text(writer, hex32(policy.miscSelect->value) + "/" + hex32(policy.miscSelect->mask));
    }
    if (policy.reportData) {
        key(writer, "reportData");
        text(writer, host::toHex(*policy.reportData));
    }
    key(writer, "acceptVerdicts");
    writer.StartArray();
    for (const uint32_t verdict : acceptedVerdicts(policy)) {
        text(writer, policyVerdictName(verdict));
    }
    writer.EndArray();
    key(writer, "allowExpiredCollateral");
    writer.Bool(allowsExpiredCollateral(policy));
    writer.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize());
}

host::Result<std::string> policyDigest(const AppraisalPolicy& policy) noexcept
{
    return host::guarded<std::string>([&]() -> host::Result<std::string> {
        const std::string canonical = canonicalPolicyJson(policy);
        std::array<uint8_t, 32> digest{};
        unsigned int size = 0;
        // EVP_Digest returns 1 on success; the size check makes sure that the whole array was
        // filled before it is turned into text.
        if (EVP_Digest(canonical.data(), canonical.size(), digest.data(), &size, EVP_sha256(), nullptr) != 1 ||
            size != digest.size()) {
            return host::Error{host::ErrorKind::OutOfMemory, 0, "the policy digest could not be computed"};
        }
        std::string hex = host::toHex(digest);
        // Only the letters A to F are changed, so the result is the prefix followed by 64
        // lowercase hex digits, whatever the locale.
        std::transform(hex.begin(), hex.end(), hex.begin(),
                       [](char c) { return c >= 'A' && c <= 'F' ? static_cast<char>(c - 'A' + 'a') : c; });
        return "sha256:" + hex;
    });
}

} // namespace movra::zuv::appraisal
