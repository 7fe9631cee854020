/*
 * Extends CLI11 in two directions: before a parse it adds a help layout and the verbosity flags,
 * and afterwards it reads the parse state back as ordered values and plain messages.
 * firstUnknownOption needs no parse at all: it walks the raw arguments against the options the app
 * defines. verbosityOf and givenValues read counts and results, so they mean something only once
 * the command has been parsed. describeParseError works from the text of CLI11's exceptions and so
 * depends on that library's wording.
 */
#include "CommandLineApp.h"

#include <cstdlib>
#include <sstream>

namespace movra::zuv::tools {

std::string environmentName(std::initializer_list<const char*> names)
{
    for (const char* name : names) {
        if (const char* value = std::getenv(name); value != nullptr && *value != '\0') {
            return name;
        }
    }
    // names must hold at least one entry: begin() of an empty list may not be dereferenced.
    return *names.begin();
}

void UsageFirstFormatter::setUsage(const CLI::App* app, std::string usage)
{
    usage_[app] = std::move(usage);
}

std::string UsageFirstFormatter::make_help(const CLI::App* app, std::string name, CLI::AppFormatMode mode) const
{
    if (mode == CLI::AppFormatMode::Sub) {
        return make_expanded(app);
    }
    std::ostringstream text;
    // Usage texts are found by the app's address, so setUsage must have been given this same
    // object. An app without an entry falls back to CLI11's own usage line.
    const auto usage = usage_.find(app);
    text << (usage != usage_.end() ? usage->second : make_usage(app, std::move(name))) << '\n';
    if (!app->get_description().empty()) {
        text << app->get_description() << "\n\n";
    }
    text << make_positionals(app) << make_groups(app, mode) << make_subcommands(app, mode) << make_footer(app);
    return text.str();
}

std::string UsageFirstFormatter::make_option_opts(const CLI::Option* option) const
{
    std::string text;
    // A flag has type size 0 in CLI11 and takes no value, so no value name is shown for it.
    if (option->get_type_size() != 0 && !option->get_type_name().empty()) {
        text += " " + get_label(option->get_type_name());
    }
    if (!option->get_envname().empty()) {
        text += " (env " + option->get_envname() + ")";
    }
    return text;
}

std::shared_ptr<UsageFirstFormatter> useUsageFirstFormatter(CLI::App& app, size_t columnWidth)
{
    auto formatter = std::make_shared<UsageFirstFormatter>();
    formatter->column_width(columnWidth);
    app.formatter(formatter);
    return formatter;
}

void addVerbosityFlags(CLI::App& command, std::string_view quietText, std::string_view verboseText)
{
    CLI::Option* quiet = command.add_flag("-q,--quiet")->description(std::string(quietText));
    CLI::Option* verbose = command.add_flag("-v,--verbose")->description(std::string(verboseText));
    quiet->excludes(verbose);
    verbose->excludes(quiet);
}

Verbosity verbosityOf(const CLI::App& command)
{
    // A command without the flags (zuv-verify key) is Normal.
    const CLI::Option* quiet = command.get_option_no_throw("--quiet");
    const CLI::Option* verbose = command.get_option_no_throw("--verbose");
    if (quiet && quiet->count() > 0) {
        return Verbosity::Quiet;
    }
    return verbose && verbose->count() > 0 ? Verbosity::Verbose : Verbosity::Normal;
}

std::string optionName(const CLI::Option& option)
{
    return option.get_name(false, false);
}

namespace {

// CLI11 starts its messages about one option with the option's name ("--date: 1 required ...",
// "json was given a disallowed flag override").
std::string leadingOptionName(const std::string& message)
{
    // Cuts at the first colon or space: "--date: 1 required" gives "--date", while "json was
    // given" gives "json" and then "--json". A one-letter name gets a single dash.
    std::string name = message.substr(0, message.find_first_of(": "));
    if (!name.starts_with("-")) {
        name = (name.size() == 1 ? "-" : "--") + name;
    }
    return name;
}

// The option called name in command or in a command above it (a subcommand falls through to them).
const CLI::Option* optionIn(const CLI::App* command, const std::string& name)
{
    for (const CLI::App* at = command; at != nullptr; at = at->get_parent()) {
        if (const CLI::Option* option = at->get_option_no_throw(name)) {
            return option;
        }
    }
    return nullptr;
}

} // namespace

std::optional<UnknownOption> firstUnknownOption(const CLI::App& app, std::span<const std::string> arguments)
{
    const CLI::App* command = &app;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--") {
            break;
        }
        // A lone "-" counts as a word here, not as an option. A word that names no subcommand
        // leaves the command in force as it was.
        if (argument.size() < 2 || argument[0] != '-') {
            const auto selected =
                command->get_subcommands([&argument](const CLI::App* sub) { return sub->check_name(argument); });
            if (!selected.empty()) {
                command = selected.front();
            }
            continue;
        }
        const bool isLong = argument.starts_with("--");
        const std::string name = isLong ? argument.substr(0, argument.find('=')) : argument.substr(0, 2);
        const CLI::Option* option = optionIn(command, name);
        if (option == nullptr) {
            return UnknownOption{name, command};
        }
        // "--out=dir" has a name of 5 characters in an argument of 9, so its value is attached;
        // "-ofile" is longer than 2. Otherwise the next argument is the value and is skipped, even
        // when it starts with a dash.
        const bool valueAttached = isLong ? name.size() < argument.size() : argument.size() > 2;
        if (option->get_items_expected_max() > 0 && !valueAttached) {
            ++i;
        }
    }
    return std::nullopt;
}

std::string describeParseError(const CLI::ParseError& error, const OptionWording& wording)
{
    const std::string message = error.what();
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr) {
        const std::string name = leadingOptionName(message);
        if (message.find("flag override") != std::string::npos) {
            return name + wording.noValue;
        }
        if (message.find("required") != std::string::npos && message.find("missing") != std::string::npos) {
            return name + wording.missingValue;
        }
    }
    return message;
}

std::vector<GivenValue> givenValues(const CLI::App& command)
{
    std::vector<GivenValue> values;
    std::map<const CLI::Option*, size_t> taken;
    for (const CLI::Option* option : command.parse_order()) {
        // An option given several times appears several times in the parse order, so its n-th
        // appearance is paired with its n-th result. An appearance without a result gets an empty
        // value instead of a read past the end.
        const size_t index = taken[option]++;
        const auto& results = option->results();
        values.push_back({option, index < results.size() ? results[index] : std::string(), false});
    }
    for (const CLI::Option* option : command.get_options()) {
        // An option seen in the parse order was given on the command line; leaving it out here
        // keeps its values from being listed twice.
        if (!taken.contains(option) && !option->get_envname().empty()) {
            for (const std::string& value : option->results()) {
                values.push_back({option, value, true});
            }
        }
    }
    return values;
}

} // namespace movra::zuv::tools
