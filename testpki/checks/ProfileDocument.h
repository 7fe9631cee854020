// Reads the rule names of a fast decoder's profile document (a Markdown file beside the decoder
// listing, one a line, the rules of what the decoder takes), so that the tests can hold their
// rows to the list.
#pragma once

#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace movra::zuv::testpki {

// The names of the rules of the document, in its order: `name` of every line "- `name`: rule".
// Throws std::runtime_error when the file cannot be read.
std::vector<std::string> profileRuleNames(const std::string& path);

// What differs between the rules of the document and the rules that test rows name: each rule
// without a row and each row's rule that the document does not list, one a line; empty when they
// are the same set. Throws as profileRuleNames.
std::string profileRowsMismatch(const std::string& path, const std::set<std::string>& rulesWithRows);

// What the two decoders, fast and full, make of a PEM text.
enum class Outcome {
    Taken,               // the fast decoder takes it (and gives what the full decoder gives)
    DeclinedFullDecodes, // the fast decoder declines it, the full decoder reads it
    DeclinedFullRefuses, // the fast decoder declines it, the full decoder refuses it too
};

// A test row of a rule: the PEM text of a variant and what the decoders must make of it.
struct ProfileRow {
    const char* rule;
    const char* variant;
    std::function<std::string()> pem;
    Outcome outcome;
};

inline void PrintTo(const ProfileRow& row, std::ostream* out)
{
    *out << row.rule << " / " << row.variant;
}

// A test name for a row of a rule, from the rule's name and the row's variant:
// ("serial-shortest", "NeedlessLeadingZero") gives "SerialShortest_NeedlessLeadingZero".
std::string profileRowName(const std::string& rule, const std::string& variant);

} // namespace movra::zuv::testpki
