// The service's named policies: every NAME.json of --policy-dir, read once at start.
#pragma once

#include "zuv/appraisal/AppraisalPolicy.hpp"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <variant>

namespace movra::zuv::verifyd {

using NamedPolicies = std::map<std::string, appraisal::AppraisalPolicy, std::less<>>;

inline constexpr size_t MAX_NAMED_POLICIES = 1024;
inline constexpr size_t MAX_POLICY_FILE_BYTES = 64 * 1024;
inline constexpr size_t MAX_POLICY_NAME_LENGTH = 64;

// A policy name: 1 to 64 of A-Z a-z 0-9 . _ -, not beginning with '.'.
bool isPolicyName(std::string_view name);

// Every NAME.json directly in folder, each a policy file (parsePolicyJson); other entries are left
// alone. The error, naming the file at fault, for a NAME that is not a policy name, a file over
// MAX_POLICY_FILE_BYTES or not a policy, more than MAX_NAMED_POLICIES of them, or a folder that
// cannot be read.
std::variant<NamedPolicies, std::string> loadNamedPolicies(const std::filesystem::path& folder);

} // namespace movra::zuv::verifyd
