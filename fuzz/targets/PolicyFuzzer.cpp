// parsePolicyJson on arbitrary text: an appraisal policy is read from files and, in a service, from
// requests that anyone can send.
//
// Input: the policy text. A policy that parses must come back as the same policy from its own
// canonical form, with the same digest, and combined with itself or with an empty policy it checks
// what it checked alone.
#include "zuv/host/AppraisalPolicy.hpp"

#include <cstdlib>
#include <string>
#include <string_view>

namespace host = movra::zuv::host;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto policy = host::parsePolicyJson(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!policy.ok()) {
        if (policy.error().message.empty()) {
            std::abort();
        }
        return 0;
    }
    const std::string canonical = host::canonicalPolicyJson(policy.value());
    const auto again = host::parsePolicyJson(canonical);
    if (!again.ok() || host::canonicalPolicyJson(again.value()) != canonical) {
        std::abort();
    }
    const auto digest = host::policyDigest(policy.value());
    const auto digestAgain = host::policyDigest(again.value());
    if (!digest.ok() || !digestAgain.ok() || digest.value() != digestAgain.value()) {
        std::abort();
    }
    const auto withItself = host::combinePolicies(policy.value(), again.value());
    const auto withNothing = host::combinePolicies(policy.value(), host::AppraisalPolicy{});
    if (!withItself.ok() || !withNothing.ok() || host::canonicalPolicyJson(withItself.value()) != canonical ||
        host::canonicalPolicyJson(withNothing.value()) != canonical) {
        std::abort();
    }
    return 0;
}
