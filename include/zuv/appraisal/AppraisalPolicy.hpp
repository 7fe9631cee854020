// What a relying party expects of an attested enclave and of its verification: the appraisal
// policy, read from a JSON file or from option values, merged, and named by a digest.
#pragma once

#include "zuv/host/Result.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace movra::zuv::appraisal {

using Measurement = std::array<uint8_t, 32>;

// A value compared under a mask: found & mask must equal value (value has no bits outside mask).
struct MaskedAttributes {
    std::array<uint8_t, 16> value{};
    std::array<uint8_t, 16> mask{};
    bool operator==(const MaskedAttributes&) const = default;
};

struct MaskedMiscSelect {
    uint32_t value = 0;
    uint32_t mask = 0;
    bool operator==(const MaskedMiscSelect&) const = default;
};

// Every member is optional: an absent member checks nothing, except acceptVerdicts (absent: only
// JARN_VERDICT_OK) and allowExpiredCollateral (absent: false). Merging and the digest work on
// what is present. A list that is present and empty accepts nothing; only combinePolicies makes one.
struct AppraisalPolicy {
    std::optional<std::vector<Measurement>> mrEnclave; // any of them matches
    std::optional<std::vector<Measurement>> mrSigner;  // any of them matches
    std::optional<uint16_t> isvProdId;
    std::optional<uint16_t> minIsvSvn;
    std::optional<MaskedAttributes> attributes;
    std::optional<MaskedMiscSelect> miscSelect;
    std::optional<std::vector<uint8_t>> reportData;      // 64 bytes: exact; 1 to 63 bytes: a prefix
    std::optional<std::vector<uint32_t>> acceptVerdicts; // Verdict codes
    std::optional<bool> allowExpiredCollateral;

    bool operator==(const AppraisalPolicy&) const = default;
};

// The version a policy file must state.
inline constexpr int64_t POLICY_VERSION = 1;

// The verdicts a policy accepts: its acceptVerdicts, or only JARN_VERDICT_OK.
std::vector<uint32_t> acceptedVerdicts(const AppraisalPolicy& policy);

// Whether expired collateral is allowed: allowExpiredCollateral, or false.
bool allowsExpiredCollateral(const AppraisalPolicy& policy) noexcept;

// The verdict names a policy uses: the Verdict enumerator without "JARN_VERDICT_" ("OK", ...).
std::string_view policyVerdictName(uint32_t verdict) noexcept;

// Parses a policy file:
//   {"version": 1,                                  required, the integer 1
//    "mrEnclave": ["HEX64", ...], "mrSigner": ["HEX64", ...],   non-empty arrays
//    "isvProdId": N, "minIsvSvn": N,                integers 0 to 65535
//    "attributes": "HEX32[/MASKHEX32]", "miscSelect": "HEX8[/MASKHEX8]",
//    "reportData": "HEX",                           2 to 128 hex digits, an even number
//    "acceptVerdicts": ["OK" | "CONFIG_NEEDED" | "OUT_OF_DATE" | "OUT_OF_DATE_CONFIG_NEEDED", ...],
//    "allowExpiredCollateral": true | false}
// Error: InvalidArgument, the message naming the member and what is wrong with it (an unknown
// member, a member named twice, a wrong type, a malformed value, a verdict that can never be
// accepted), or saying the text is not one JSON object nesting at most MAX_JSON_NESTING_DEPTH deep
// (JsonInput.hpp); OutOfMemory.
host::Result<AppraisalPolicy> parsePolicyJson(std::string_view text) noexcept;

// Parsers of the option value forms. Error: InvalidArgument with a message saying what the value
// should be (without the option's name, which the caller adds).
host::Result<Measurement> parseMeasurementValue(std::string_view text) noexcept;         // HEX64
host::Result<uint16_t> parseSvnValue(std::string_view text) noexcept;                    // decimal 0 to 65535
host::Result<MaskedAttributes> parseAttributesValue(std::string_view text) noexcept;     // HEX32[/MASKHEX32]
host::Result<MaskedMiscSelect> parseMiscSelectValue(std::string_view text) noexcept;     // HEX8[/MASKHEX8]
host::Result<std::vector<uint8_t>> parseReportDataValue(std::string_view text) noexcept; // HEX, 2 to 128 digits
// A verdict name of policyVerdictName; INVALID_SIGNATURE and REVOKED are refused, as every other text.
host::Result<uint32_t> parseAcceptedVerdict(std::string_view text) noexcept;

// The file's policy with every member that overrides has replaced by that of overrides.
AppraisalPolicy overridePolicy(AppraisalPolicy file, const AppraisalPolicy& overrides);

// The policy whose every condition is one of policy's or one of added's, both holding: the
// relying party's policy with what a request adds to it, so that the request can only narrow it.
// A member that added leaves out adds nothing; one that policy leaves out has its default.
//   mrEnclave, mrSigner, acceptVerdicts   the values both accept (their intersection; an empty one
//                                          accepts nothing); policy's absent acceptVerdicts is ["OK"]
//   isvProdId                             the same value in both, or the one given
//   minIsvSvn                             the higher minimum
//   attributes, miscSelect                both masks' bits: the masks ORed, the values ORed; both
//                                          must agree on the bits under both masks
//   reportData                            the longer prefix, which must start with the shorter one
//   allowExpiredCollateral                only if policy allows it and added does not say false
// Error: InvalidArgument naming the member when no value can meet both (isvProdId, attributes,
// miscSelect, reportData): such a pair is a mistake, not a policy; OutOfMemory.
host::Result<AppraisalPolicy> combinePolicies(const AppraisalPolicy& policy, const AppraisalPolicy& added) noexcept;

// The canonical form: a compact policy file text with "version" first, the members present in the
// order of AppraisalPolicy, measurement lists and verdicts sorted without repeats, hex upper-case,
// masks written out, and acceptVerdicts and allowExpiredCollateral always present. Policies that
// check the same things have the same canonical form; parsePolicyJson reads it back, unless it has
// an empty list (a combined policy that accepts nothing), which a policy file cannot state.
std::string canonicalPolicyJson(const AppraisalPolicy& policy);

// "sha256:" and the lower-case hex SHA-256 of canonicalPolicyJson. Error: OutOfMemory.
host::Result<std::string> policyDigest(const AppraisalPolicy& policy) noexcept;

} // namespace movra::zuv::appraisal
