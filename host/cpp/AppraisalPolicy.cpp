/*
 * Turns an appraisal policy into one canonical JSON text and hashes that text with SHA-256 to
 * identify the policy. The text has a fixed member order, sorted lists without duplicates and
 * written-out defaults, so policies that differ only in list order, repeats or an omitted default
 * share a digest. The defaults come from the same small functions that callers can use, which
 * keeps the text and the policy's meaning together. Merging two policies is separate and works
 * field by field before any text is made.
 */
#include "zuv/host/AppraisalPolicy.hpp"
#include "Guarded.h"
#include "zuv/JarnTypes.h"
#include "zuv/host/HexText.hpp"

#include <openssl/evp.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <cstdio>

namespace movra::zuv::host {

namespace {

using JsonWriter = rapidjson::Writer<rapidjson::StringBuffer>;

// The length is passed explicitly because a string_view need not end in a zero.
void key(JsonWriter& writer, std::string_view name)
{
    writer.Key(name.data(), static_cast<rapidjson::SizeType>(name.size()));
}

void text(JsonWriter& writer, std::string_view value)
{
    writer.String(value.data(), static_cast<rapidjson::SizeType>(value.size()));
}

// Works on its own copy, so the caller's list keeps its order. Sorting has to come first because
// std::unique drops only neighbouring repeats: {3, 1, 3} becomes {1, 3, 3} and then {1, 3}.
template <typename T>
std::vector<T> sortedUnique(std::vector<T> items)
{
    std::sort(items.begin(), items.end());
    items.erase(std::unique(items.begin(), items.end()), items.end());
    return items;
}

// An unset list writes no member at all, while a set but empty one writes [], so the two give
// different digests.
void measurements(JsonWriter& writer, std::string_view name, const std::optional<std::vector<Measurement>>& list)
{
    if (!list) {
        return;
    }
    key(writer, name);
    writer.StartArray();
    for (const Measurement& measurement : sortedUnique(*list)) {
        text(writer, toHex(measurement));
    }
    writer.EndArray();
}

// Nine characters hold eight digits and the terminating zero; 0x1F gives "0000001F".
std::string hex32(uint32_t value)
{
    char digits[9];
    std::snprintf(digits, sizeof digits, "%08X", static_cast<unsigned>(value));
    return digits;
}

} // namespace

// Only an unset list falls back to the OK verdict. A list that is set but empty stays empty and is
// not replaced by the default.
std::vector<uint32_t> acceptedVerdicts(const AppraisalPolicy& policy)
{
    return policy.acceptVerdicts ? sortedUnique(*policy.acceptVerdicts)
                                 : std::vector<uint32_t>{static_cast<uint32_t>(JARN_VERDICT_OK)};
}

bool allowsExpiredCollateral(const AppraisalPolicy& policy) noexcept
{
    return policy.allowExpiredCollateral.value_or(false);
}

// A set field replaces the file's field whole; lists are not joined, so {A, B} overridden by {C}
// gives {C}. An unset override keeps the file's value and therefore cannot clear it.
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

// The digest covers these exact bytes, so a change to member order, number format or letter case
// changes the digest of existing policies.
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
        text(writer, toHex(policy.attributes->value) + "/" + toHex(policy.attributes->mask));
    }
    if (policy.miscSelect) {
        key(writer, "miscSelect");
        text(writer, hex32(policy.miscSelect->value) + "/" + hex32(policy.miscSelect->mask));
    }
    if (policy.reportData) {
        key(writer, "reportData");
        text(writer, toHex(*policy.reportData));
    }
    // This member and the next are written even when unset, so leaving them out of a policy equals
    // stating their defaults.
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

Result<std::string> policyDigest(const AppraisalPolicy& policy) noexcept
{
    return guarded<std::string>([&]() -> Result<std::string> {
        const std::string canonical = canonicalPolicyJson(policy);
        std::array<uint8_t, 32> digest{};
        unsigned int size = 0;
        // EVP_Digest returns 1 on success; the size check confirms that all 32 bytes of the array
        // were filled.
        if (EVP_Digest(canonical.data(), canonical.size(), digest.data(), &size, EVP_sha256(), nullptr) != 1 ||
            size != digest.size()) {
            return Error{ErrorKind::OutOfMemory, 0, "the policy digest could not be computed"};
        }
        std::string hex = toHex(digest);
        // Only A to F are changed, giving lowercase digits whatever the locale; the policy text
        // itself keeps the case toHex gives.
        std::transform(hex.begin(), hex.end(), hex.begin(),
                       [](char c) { return c >= 'A' && c <= 'F' ? static_cast<char>(c - 'A' + 'a') : c; });
        return "sha256:" + hex;
    });
}

} // namespace movra::zuv::host
