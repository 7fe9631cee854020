/*
 * Decides whether a quote meets a policy by collecting a reason for each check that fails; with no
 * reasons the quote is accepted. appraise checks the verification first, because that step alone
 * can mark the quote untrustworthy, then the collateral, and then compares the enclave's fields
 * only if the mark is not set. A mismatch does not end the later checks, so one decision can list
 * several reasons. The decision class then tells a quote that cannot be trusted from one that a
 * policy merely refuses.
 */
#include "zuv/appraisal/Decision.hpp"

#include "zuv/JarnTypes.h"
#include "zuv/host/HexText.hpp"
#include "zuv/host/Names.hpp"
#include "zuv/host/UtcDate.hpp"

#include <algorithm>
#include <cstdio>

namespace movra::zuv::appraisal {

namespace {

// The errors a verify call can answer before it has computed the collateral expiration status:
// argument checks, the certification data, the TCB information's and the chains' parsing, and the
// collateral dates themselves. Some of them can come later too; with them a status of 1 is unknown.
constexpr uint32_t ERRORS_BEFORE_EXPIRATION_STATUS[] = {
    JARN_ERR_UNEXPECTED,
    JARN_ERR_INVALID_PARAMETER,
    JARN_ERR_OUT_OF_MEMORY,
    JARN_ERR_UNSUPPORTED_CERT_DATA,
    JARN_ERR_QUOTE_UNSUPPORTED_FORMAT,
    JARN_ERR_INVALID_PCK_CERT,
    JARN_ERR_TCBINFO_UNSUPPORTED_FORMAT,
    JARN_ERR_QEIDENTITY_UNSUPPORTED_FORMAT,
    JARN_ERR_CRL_UNSUPPORTED_FORMAT,
};

// Why a combined policy's list is empty.
constexpr std::string_view NOTHING_IN_COMMON = "the policies it combines have no value of the list in common";

// The buffer holds eight digits and the NUL; padding keeps value and mask the same width in
// messages.
std::string hex32(uint32_t value)
{
    char digits[9];
    std::snprintf(digits, sizeof digits, "%08X", static_cast<unsigned>(value));
    return digits;
}

std::string joined(const std::vector<std::string>& items, std::string_view separator)
{
    std::string text;
    for (const std::string& item : items) {
        // The separator goes in only once there is text before it, so {"A", "B"} gives "A, B" with
        // none at either end.
        text += text.empty() ? "" : separator;
        text += item;
    }
    return text;
}

// Gathers the reasons while the checks run. Checks only add to the list and nothing takes a reason
// back, so an empty list at the end means that each check that ran was passed.
class Appraisal {
public:
    void add(std::string_view code, std::string message, std::optional<std::string> expected = std::nullopt,
             std::optional<std::string> found = std::nullopt)
    {
        reasons_.push_back(Reason{std::string(code), std::move(message), std::move(expected), std::move(found)});
    }

    // The first three cases return before the policy is read, so listing such a verdict in
    // acceptVerdicts does not help a quote. Each of them adds a reason as well as setting the
    // flag, which keeps an untrustworthy quote from ever being accepted.
    void checkVerification(const host::QuoteVerification& verification, const AppraisalPolicy& policy)
    {
        // The verdict is looked at only after this test, because a call that did not complete has
        // none to rely on.
        if (!verification.completed()) {
            const std::string name(host::enclaveErrorName(verification.result));
            add(reason::NOT_VERIFIED, "the enclave did not verify the quote: " + name, std::nullopt, name);
            untrustworthy_ = true;
            return;
        }
        const std::string verdict(policyVerdictName(verification.verdict));
        if (verification.verdict == JARN_VERDICT_UNSPECIFIED) {
            add(reason::NO_VERDICT, "the verification completed without a verdict", std::nullopt, verdict);
            untrustworthy_ = true;
            return;
        }
        if (isUntrustworthyVerdict(verification.verdict)) {
            add(reason::VERDICT_UNTRUSTWORTHY, "the verdict " + verdict + " says the quote must not be trusted",
                std::nullopt, verdict);
            untrustworthy_ = true;
            return;
        }
        const std::vector<uint32_t> accepted = acceptedVerdicts(policy);
        // An empty list gets its own message, since there are no names to put in the usual one.
        if (accepted.empty()) {
            add(reason::VERDICT_NOT_ACCEPTED, "the policy accepts no verdict: " + std::string(NOTHING_IN_COMMON),
                "none", verdict);
        } else if (std::find(accepted.begin(), accepted.end(), verification.verdict) == accepted.end()) {
            std::vector<std::string> names;
            for (const uint32_t code : accepted) {
                names.emplace_back(policyVerdictName(code));
            }
            add(reason::VERDICT_NOT_ACCEPTED,
                "the verdict " + verdict + " is not among the accepted verdicts (" + joined(names, ", ") + ")",
                joined(names, ", "), verdict);
        }
    }

    // Runs for untrustworthy quotes too, so a collateral reason can stand next to a failed
    // verification.
    void checkCollateral(const host::QuoteVerification& verification, const AppraisalPolicy& policy, int64_t checkDate)
    {
        // The enclave gives expiration status 1 for a check date before the earliest issue date as
        // well; that case has a reason of its own, which allowing expired collateral does not lift.
        if (verification.supplemental && checkDate < verification.supplemental->facts.earliestIssueDate) {
            const std::string issued = host::formatUtcDate(verification.supplemental->facts.earliestIssueDate);
            add(reason::COLLATERAL_NOT_YET_ISSUED,
                "the check date " + host::formatUtcDate(checkDate) +
                    " is earlier than the collateral's earliest issue date " + issued,
                "at or after " + issued, host::formatUtcDate(checkDate));
            // Returning here keeps the same status 1 from being reported a second time as expired
            // collateral. A check date equal to the earliest issue date does not come this way.
            return;
        }
        // An unknown status is an empty optional, which does not equal 1, so it adds no reason
        // here.
        if (knownExpirationStatus(verification) == 1u && !allowsExpiredCollateral(policy)) {
            add(reason::COLLATERAL_EXPIRED,
                "some collateral item has expired at the check date " + host::formatUtcDate(checkDate));
        }
    }

    // Each requirement is tested on its own and absent members are skipped, so a quote that
    // differs in two fields gets two reasons.
    void checkEnclave(const host::EnclaveReportBody& body, const AppraisalPolicy& policy)
    {
        checkMeasurement(reason::MRENCLAVE_MISMATCH, "MRENCLAVE", policy.mrEnclave, body.mrEnclave);
        checkMeasurement(reason::MRSIGNER_MISMATCH, "MRSIGNER", policy.mrSigner, body.mrSigner);
        if (policy.isvProdId && body.isvProdId != *policy.isvProdId) {
            add(reason::ISVPRODID_MISMATCH, "the ISV product ID is not the expected one",
                std::to_string(*policy.isvProdId), std::to_string(body.isvProdId));
        }
        // The minimum itself is enough: with a minimum of 5, an SVN of 5 passes and 4 does not.
        if (policy.minIsvSvn && body.isvSvn < *policy.minIsvSvn) {
            add(reason::ISVSVN_TOO_LOW, "the ISV SVN is below the minimum",
                "at least " + std::to_string(*policy.minIsvSvn), std::to_string(body.isvSvn));
        }
        if (policy.attributes) {
            bool matches = true;
            for (size_t i = 0; i < body.attributes.size(); ++i) {
                // Only the quote's side is masked, so a policy value with a bit outside its mask
                // could not match. With mask 05 and value 05, an attribute byte of 07 passes,
                // because bit 02 is ignored.
                matches = matches && (body.attributes[i] & policy.attributes->mask[i]) == policy.attributes->value[i];
            }
            if (!matches) {
                add(reason::ATTRIBUTES_MISMATCH, "the attributes under the mask are not the expected ones",
                    host::toHex(policy.attributes->value) + "/" + host::toHex(policy.attributes->mask),
                    host::toHex(body.attributes));
            }
        }
        if (policy.miscSelect && (body.miscSelect & policy.miscSelect->mask) != policy.miscSelect->value) {
            add(reason::MISCSELECT_MISMATCH, "MISCSELECT under the mask is not the expected value",
                hex32(policy.miscSelect->value) + "/" + hex32(policy.miscSelect->mask), hex32(body.miscSelect));
        }
        if (policy.reportData) {
            const std::vector<uint8_t>& wanted = *policy.reportData;
            const bool exact = wanted.size() == body.reportData.size();
            // Compares as many bytes as the policy gives, so a shorter value is a prefix check and
            // an empty one matches everything. The policy's value must not be longer than the
            // report data, as std::equal takes no end for the second range. The flag exact only
            // chooses the wording.
            if (!std::equal(wanted.begin(), wanted.end(), body.reportData.begin())) {
                add(reason::REPORTDATA_MISMATCH,
                    exact ? "the report data is not the expected value"
                          : "the report data does not start with the expected " + std::to_string(wanted.size()) +
                                " bytes",
                    host::toHex(wanted), host::toHex(body.reportData));
            }
        }
    }

    // Must name each policy member that checkEnclave tests. If one were left out, a policy with
    // that member alone would skip the enclave checks and the quote would get no reason for it.
    static bool checksEnclave(const AppraisalPolicy& policy)
    {
        return policy.mrEnclave || policy.mrSigner || policy.isvProdId || policy.minIsvSvn || policy.attributes ||
               policy.miscSelect || policy.reportData;
    }

    bool untrustworthy() const { return untrustworthy_; }

    // Callable only on an expiring object, because it moves the reasons out and leaves the object
    // of no further use.
    Decision decision() &&
    {
        Decision decision;
        // This and the class have to be worked out before the move below, after which the content
        // of reasons_ is unspecified. The untrustworthy flag outranks the count of reasons.
        decision.accepted = reasons_.empty();
        decision.decisionClass = untrustworthy_     ? DecisionClass::Untrustworthy
                                 : reasons_.empty() ? DecisionClass::Accepted
                                                    : DecisionClass::NotAccepted;
        decision.reasons = std::move(reasons_);
        return decision;
    }

private:
    // One match among the wanted values is enough, and an absent list passes. An empty list
    // matches nothing and gets a message of its own, as combining two policies can leave one.
    void checkMeasurement(std::string_view code, std::string_view name,
                          const std::optional<std::vector<Measurement>>& wanted, const Measurement& found)
    {
        if (!wanted || std::find(wanted->begin(), wanted->end(), found) != wanted->end()) {
            return;
        }
        if (wanted->empty()) {
            add(code, "the policy accepts no " + std::string(name) + ": " + std::string(NOTHING_IN_COMMON), "none",
                host::toHex(found));
            return;
        }
        std::vector<std::string> expected;
        for (const Measurement& measurement : *wanted) {
            expected.push_back(host::toHex(measurement));
        }
        add(code,
            std::string(name) + " is not " + (wanted->size() == 1 ? "the expected one" : "any of the expected ones"),
            joined(expected, ", "), host::toHex(found));
    }

    std::vector<Reason> reasons_;
    bool untrustworthy_ = false;
};

} // namespace

// Only a nonzero status after one of the listed errors is in doubt. With
// JARN_ERR_INVALID_PCK_CERT, a status of 1 gives an empty result and a status of 0 gives 0; after
// a completed verification the status is returned as it is.
std::optional<uint32_t> knownExpirationStatus(const host::QuoteVerification& verification) noexcept
{
    const bool mayBeTheFailureValue =
        !verification.completed() && verification.expirationStatus != 0 &&
        std::find(std::begin(ERRORS_BEFORE_EXPIRATION_STATUS), std::end(ERRORS_BEFORE_EXPIRATION_STATUS),
                  verification.result) != std::end(ERRORS_BEFORE_EXPIRATION_STATUS);
    return mayBeTheFailureValue ? std::nullopt : std::optional<uint32_t>(verification.expirationStatus);
}

// checkVerification asks this before it reads the accepted verdicts, so adding a verdict here puts
// it beyond the reach of every policy.
bool isUntrustworthyVerdict(uint32_t verdict) noexcept
{
    return verdict == JARN_VERDICT_INVALID_SIGNATURE || verdict == JARN_VERDICT_REVOKED;
}

Decision appraise(const host::QuoteVerification& verification, const std::optional<host::DecodedQuote>& decoded,
                  const AppraisalPolicy& policy, int64_t checkDate)
{
    Appraisal appraisal;
    appraisal.checkVerification(verification, policy);
    appraisal.checkCollateral(verification, policy, checkDate);
    // A policy without enclave fields does not need the decoded quote, so a quote that could not
    // be read is then no reason to refuse. For an untrustworthy quote the fields are not compared,
    // as their content proves nothing.
    if (!appraisal.untrustworthy() && Appraisal::checksEnclave(policy)) {
        if (decoded) {
            appraisal.checkEnclave(decoded->body, policy);
        } else {
            appraisal.add(reason::QUOTE_NOT_DECODED,
                          "the quote's report body could not be read for the policy's checks");
        }
    }
    // The cast is needed because decision() accepts only an rvalue.
    return std::move(appraisal).decision();
}

int decisionExitCode(const Decision& decision) noexcept
{
    // The exit code is the enumerator's own number, so reordering DecisionClass would change what
    // calling scripts see.
    return static_cast<int>(decision.decisionClass);
}

} // namespace movra::zuv::appraisal
