// The appraisal of one verification: accepted or not, with every reason, from the enclave's
// outputs, the quote's decoded fields and a policy.
#pragma once

#include "zuv/appraisal/AppraisalPolicy.hpp"
#include "zuv/host/DecodedQuote.hpp"
#include "zuv/host/Enclave.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace movra::zuv::appraisal {

// The stable codes of the reasons a decision gives.
namespace reason {
inline constexpr std::string_view NOT_VERIFIED = "NOT_VERIFIED";                   // the enclave answered an error
inline constexpr std::string_view NO_VERDICT = "NO_VERDICT";                       // completed without a verdict
inline constexpr std::string_view VERDICT_UNTRUSTWORTHY = "VERDICT_UNTRUSTWORTHY"; // INVALID_SIGNATURE, REVOKED
inline constexpr std::string_view VERDICT_NOT_ACCEPTED = "VERDICT_NOT_ACCEPTED";   // not in acceptVerdicts
inline constexpr std::string_view COLLATERAL_EXPIRED = "COLLATERAL_EXPIRED";
inline constexpr std::string_view COLLATERAL_NOT_YET_ISSUED = "COLLATERAL_NOT_YET_ISSUED";
inline constexpr std::string_view QUOTE_NOT_DECODED = "QUOTE_NOT_DECODED";
inline constexpr std::string_view MRENCLAVE_MISMATCH = "MRENCLAVE_MISMATCH";
inline constexpr std::string_view MRSIGNER_MISMATCH = "MRSIGNER_MISMATCH";
inline constexpr std::string_view ISVPRODID_MISMATCH = "ISVPRODID_MISMATCH";
inline constexpr std::string_view ISVSVN_TOO_LOW = "ISVSVN_TOO_LOW";
inline constexpr std::string_view ATTRIBUTES_MISMATCH = "ATTRIBUTES_MISMATCH";
inline constexpr std::string_view MISCSELECT_MISMATCH = "MISCSELECT_MISMATCH";
inline constexpr std::string_view REPORTDATA_MISMATCH = "REPORTDATA_MISMATCH";
} // namespace reason

struct Reason {
    std::string code;                    // one of the reason codes
    std::string message;                 // a sentence for people
    std::optional<std::string> expected; // what the policy wanted, when the reason compares values
    std::optional<std::string> found;    // what the quote or the enclave gave

    bool operator==(const Reason&) const = default;
};

// How a decision ends, in the order of the exit codes.
enum class DecisionClass : uint8_t {
    Accepted = 0,      // verified and every check passed
    NotAccepted = 1,   // verified, but the policy, the verdict or the collateral's dates refuse it
    Untrustworthy = 2, // not verified, or the verdict is INVALID_SIGNATURE or REVOKED
};

struct Decision {
    bool accepted = false;
    DecisionClass decisionClass = DecisionClass::Untrustworthy;
    std::vector<Reason> reasons; // empty exactly when accepted
};

// The collateral expiration status the enclave answered, or nullopt when the call failed before
// the status was computed (the output then still holds its failure value, 1).
std::optional<uint32_t> knownExpirationStatus(const host::QuoteVerification& verification) noexcept;

// True for the verdicts that say the evidence must not be trusted: INVALID_SIGNATURE and REVOKED.
bool isUntrustworthyVerdict(uint32_t verdict) noexcept;

// Appraises a verification made at checkDate. The policy's checks of the attested enclave are
// made only when the verification completed with a trustworthy verdict (the fields prove nothing
// otherwise); decoded is the quote's header and body (nullopt when they could not be read).
Decision appraise(const host::QuoteVerification& verification, const std::optional<host::DecodedQuote>& decoded,
                  const AppraisalPolicy& policy, int64_t checkDate);

// The exit code of a decision: 0 accepted, 1 not accepted, 2 untrustworthy or not verified.
int decisionExitCode(const Decision& decision) noexcept;

} // namespace movra::zuv::appraisal
