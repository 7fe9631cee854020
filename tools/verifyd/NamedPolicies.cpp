/*
 * Turns a folder of JSON policy files into a map from name to parsed policy. The loader checks
 * each file's name, the count, the size and then the content, and the first file that breaks a
 * rule ends the load. A caller gets either the whole map or one message, never part of a folder.
 */
#include "NamedPolicies.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>

namespace movra::zuv::verifyd {

namespace {

constexpr std::string_view POLICY_SUFFIX = ".json";

bool isNameCharacter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
}

} // namespace

bool isPolicyName(std::string_view name)
{
    return !name.empty() && name.size() <= MAX_POLICY_NAME_LENGTH && name.front() != '.' &&
           std::all_of(name.begin(), name.end(), isNameCharacter);
}

std::variant<NamedPolicies, std::string> loadNamedPolicies(const std::filesystem::path& folder)
{
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    if (error) {
        return folder.string() + ": " + error.message();
    }
    NamedPolicies policies;
    for (const std::filesystem::directory_entry& entry : entries) {
        const std::string file = entry.path().filename().string();
        // "strict.json" becomes the policy "strict"; a folder named "old.json" is skipped. A file
        // called just ".json" passes here and is refused below for its empty name.
        if (!file.ends_with(POLICY_SUFFIX) || !entry.is_regular_file(error)) {
            continue;
        }
        const std::string where = entry.path().string();
        const std::string name = file.substr(0, file.size() - POLICY_SUFFIX.size());
        if (!isPolicyName(name)) {
            return where + ": a policy's name is 1 to " + std::to_string(MAX_POLICY_NAME_LENGTH) +
                   " of A-Z a-z 0-9 . _ -, not beginning with '.'";
        }
        // Tested before the insertion, so the 1024th policy is taken and the 1025th file ends the
        // load.
        if (policies.size() == MAX_NAMED_POLICIES) {
            return where + ": more than " + std::to_string(MAX_NAMED_POLICIES) + " policies in " + folder.string();
        }
        const auto size = entry.file_size(error);
        if (error || size > MAX_POLICY_FILE_BYTES) {
            return where + ": " +
                   (error ? error.message() : "larger than " + std::to_string(MAX_POLICY_FILE_BYTES) + " bytes");
        }
        std::ifstream input(entry.path(), std::ios::binary);
        std::string text;
        // One byte over the limit, so that a file that grew after file_size is refused rather than
        // cut short.
        text.resize(MAX_POLICY_FILE_BYTES + 1);
        input.read(text.data(), static_cast<std::streamsize>(text.size()));
        if (input.bad() || static_cast<size_t>(input.gcount()) > MAX_POLICY_FILE_BYTES) {
            return where + ": cannot be read whole";
        }
        text.resize(static_cast<size_t>(input.gcount()));
        auto policy = appraisal::parsePolicyJson(text);
        if (!policy.ok()) {
            return where + ": " + policy.error().message;
        }
        policies.emplace(name, std::move(policy).value());
    }
    return policies;
}

} // namespace movra::zuv::verifyd
