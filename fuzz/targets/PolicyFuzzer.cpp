// parsePolicyJson on arbitrary text: an appraisal policy is read from files and, in a service, from
// requests that anyone can send.
//
// Input: the policy text. A policy that parses must come back as the same policy from its own
// canonical form, with the same digest, and combined with itself or with an empty policy it checks
// what it checked alone.
#include "zuv/appraisal/AppraisalPolicy.hpp"

#include <cstdlib>
#include <string>
#include <string_view>

namespace appraisal = movra::zuv::appraisal;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto policy = appraisal::parsePolicyJson(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!policy.ok()) {
        if (policy.error().message.empty()) {
            std::abort();
        }
        return 0;
    }
    const std::string canonical = appraisal::canonicalPolicyJson(policy.value());
    const auto again = appraisal::parsePolicyJson(canonical);
    if (!again.ok() || appraisal::canonicalPolicyJson(again.value()) != canonical) {
        std::abort();
    }
    const auto digest = appraisal::policyDigest(policy.value());
    const auto digestAgain = appraisal::policyDigest(again.value());
    if (!digest.ok() || !digestAgain.ok() || digest.value() != digestAgain.value()) {
        std::abort();
    }
    const auto withItself = appraisal::combinePolicies(policy.value(), again.value());
    const auto withNothing = appraisal::combinePolicies(policy.value(), appraisal::AppraisalPolicy{});
    if (!withItself.ok() || !withNothing.ok() || appraisal::canonicalPolicyJson(withItself.value()) != canonical ||
        appraisal::canonicalPolicyJson(withNothing.value()) != canonical) {
        std::abort();
    }
    return 0;
}
