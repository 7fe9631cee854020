// What the host tools share in building their command lines on CLI11: the help layout (the usage
// lines first, then the description, the option groups and the footer), the messages that name
// the option a command line got wrong, the verbosity flags and the environment variables that stand
// for the paths a deployment sets once.
#pragma once

#include <CLI/CLI.hpp>

#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace movra::zuv::tools {

// The environment variables that every tool taking that path reads when its option is not given.
inline constexpr const char* ENCLAVE_VARIABLE = "ZUV_ENCLAVE";
inline constexpr const char* STORE_VARIABLE = "ZUV_STORE";
inline constexpr const char* POLICY_VARIABLE = "ZUV_POLICY";

// The first of the names that is set to a value in the environment, else the first name: for an
// option that answers to an older, tool-specific variable as well as to the shared one (the first
// wins). An empty value counts as unset, as CLI11 reads it.
std::string environmentName(std::initializer_list<const char*> names);

// A help layout that starts with the usage lines written for each command (CLI11's own one-line
// usage is too short for the forms these tools take).
class UsageFirstFormatter : public CLI::Formatter {
public:
    // usage: the lines printed first in the help of app (a command or the tool).
    void setUsage(const CLI::App* app, std::string usage);

    std::string make_help(const CLI::App* app, std::string name, CLI::AppFormatMode mode) const override;
    // The value's name and the environment variable, without CLI11's lists of related options.
    std::string make_option_opts(const CLI::Option* option) const override;

private:
    std::map<const CLI::App*, std::string> usage_;
};

// Installs a UsageFirstFormatter on app (before its subcommands are added, so that they share it).
std::shared_ptr<UsageFirstFormatter> useUsageFirstFormatter(CLI::App& app, size_t columnWidth);

// How much a tool tells besides its result and its errors.
enum class Verbosity { Quiet, Normal, Verbose };

// Adds -q,--quiet and -v,--verbose to command, which exclude each other; the texts say what each
// does for this tool. Read the result with verbosityOf.
void addVerbosityFlags(CLI::App& command, std::string_view quietText, std::string_view verboseText);
Verbosity verbosityOf(const CLI::App& command);

// The wording of the messages for the mistakes CLI11 finds itself.
struct OptionWording {
    std::string missingValue = " needs a value";
    std::string noValue = " takes no value";
};

// The message for an error CLI11 raised while reading the arguments, naming the option.
std::string describeParseError(const CLI::ParseError& error, const OptionWording& wording);

// An option's values in the order given, each with its option: CLI11 recognises the options, the
// tool reads their values in order so that its messages come in the order of the arguments.
struct GivenValue {
    const CLI::Option* option;
    std::string value;
    bool fromEnvironment = false;
};
// Every value given on the command line to command's options, in order, then the values that
// came from the environment for options not given.
std::vector<GivenValue> givenValues(const CLI::App& command);

// An option on the command line that the command it was given to does not have.
struct UnknownOption {
    std::string name;        // as given, without a value ("--colour", "-j")
    const CLI::App* command; // the tool's app, or the subcommand the option came after
};

// The first argument that looks like an option ("-x", "--name", "--name=value") and that neither the
// command in force (app, or the subcommand a word selected) nor the commands above it have, skipping
// the values of the options that take one; nothing after "--". CLI11 raises a missing required option
// before an unknown one: a tool asks this first, so that a misspelt option is what it reports.
std::optional<UnknownOption> firstUnknownOption(const CLI::App& app, std::span<const std::string> arguments);

// The longest name of option with its dashes ("--collateral").
std::string optionName(const CLI::Option& option);

} // namespace movra::zuv::tools
