/*
 * Compares the rules listed in a Markdown document with the rules that test rows name, and builds
 * test names for such rows. The comparison reads the document anew on each call and looks in both
 * directions, so the text it gives holds the rules without a row first, in document order, and
 * then the unlisted rules in the order of the set.
 */
#include "testpki/checks/ProfileDocument.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <stdexcept>
#include <string_view>

namespace movra::zuv::testpki {

std::vector<std::string> profileRuleNames(const std::string& path)
{
    std::ifstream file(path);
    if (!file) {
        throw std::runtime_error("cannot read the profile document " + path);
    }
    constexpr std::string_view RULE_START = "- `";
    std::vector<std::string> names;
    for (std::string line; std::getline(file, line);) {
        if (!line.starts_with(RULE_START)) {
            continue;
        }
        // The search starts behind the opening backtick. In "- `a-b`: text" it ends at 6, so the
        // name is the 3 characters from position 3. A line without "`:" is passed over.
        const size_t end = line.find("`:", RULE_START.size());
        if (end != std::string::npos) {
            names.push_back(line.substr(RULE_START.size(), end - RULE_START.size()));
        }
    }
    return names;
}

std::string profileRowsMismatch(const std::string& path, const std::set<std::string>& rulesWithRows)
{
    const std::vector<std::string> rules = profileRuleNames(path);
    std::string mismatch;
    // An empty document is a mismatch in itself; without this, no rules and no rows would count as
    // agreement.
    if (rules.empty()) {
        mismatch += "the document lists no rule\n";
    }
    for (const std::string& rule : rules) {
        if (!rulesWithRows.contains(rule)) {
            mismatch += "no row for the rule " + rule + "\n";
        }
    }
    for (const std::string& rule : rulesWithRows) {
        if (std::ranges::find(rules, rule) == rules.end()) {
            mismatch += "a row for " + rule + ", which the document does not list\n";
        }
    }
    return mismatch;
}

std::string profileRowName(const std::string& rule, const std::string& variant)
{
    std::string name;
    bool wordStart = true;
    for (const char c : rule) {
        if (c == '-') {
            wordStart = true;
            continue;
        }
        // toupper is undefined for negative values other than EOF, which a plain char may hold,
        // hence the cast.
        name.push_back(wordStart ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c);
        wordStart = false;
    }
    return name + "_" + variant;
}

} // namespace movra::zuv::testpki
