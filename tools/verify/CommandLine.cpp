#include "CommandLine.h"

#include "HexText.h"
#include "UtcDate.h"

#include <algorithm>
#include <array>
#include <set>

namespace movra::zuv::tools::verify {

namespace {

struct KnownOption {
    std::string_view name;
    bool takesValue;
};

constexpr std::array<KnownOption, 7> VERIFY_OPTIONS = {{{"--collateral", true},
                                                        {"--store", true},
                                                        {"--date", true},
                                                        {"--json", false},
                                                        {"--enclave", true},
                                                        {"--nonce", true},
                                                        {"--target-info", true}}};
constexpr std::array<KnownOption, 2> FMSPC_OPTIONS = {{{"--enclave", true}, {"--json", false}}};

bool isHelp(const std::string& argument)
{
    return argument == "--help" || argument == "-h";
}

std::optional<UsageError> applyOption(CommandLine& line, std::string_view name, const std::string& value)
{
    if (name == "--json") {
        line.json = true;
    } else if (name == "--collateral") {
        line.collateralFolder = value;
    } else if (name == "--store") {
        line.storeFolder = value;
    } else if (name == "--enclave") {
        line.enclaveImage = value;
    } else if (name == "--target-info") {
        line.targetInfoPath = value;
    } else if (name == "--date") {
        if (value != "now") {
            const std::optional<int64_t> date = parseUtcDate(value);
            if (!date) {
                return UsageError{"--date: expected YYYY-MM-DDThh:mm:ssZ (UTC) or now, got '" + value + "'"};
            }
            if (*date < 1) {
                return UsageError{"--date: must be later than 1970-01-01T00:00:00Z"};
            }
            line.checkDate = *date;
        }
    } else if (name == "--nonce") {
        const auto bytes = parseHex(value, JARN_NONCE_SIZE);
        if (!bytes) {
            return UsageError{"--nonce: expected 32 hex digits (16 bytes), got '" + value + "'"};
        }
        host::Nonce nonce{};
        std::copy(bytes->begin(), bytes->end(), nonce.begin());
        line.nonce = nonce;
    }
    return std::nullopt;
}

template <size_t Count>
std::variant<CommandLine, UsageError> parseCommand(Command command, std::string_view commandName,
                                                   const std::array<KnownOption, Count>& options,
                                                   std::span<const std::string> arguments)
{
    CommandLine line;
    line.command = command;
    std::set<std::string_view> seen;
    std::optional<std::string> quote;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument.size() < 2 || argument.compare(0, 2, "--") != 0) {
            if (quote) {
                return UsageError{"more than one QUOTE given: '" + *quote + "' and '" + argument + "'"};
            }
            if (argument.empty()) {
                return UsageError{"QUOTE is an empty path"};
            }
            quote = argument;
            continue;
        }
        const size_t equals = argument.find('=');
        const std::string_view name = std::string_view(argument).substr(0, equals);
        const auto known = std::find_if(options.begin(), options.end(),
                                        [name](const KnownOption& option) { return option.name == name; });
        if (known == options.end()) {
            return UsageError{"unknown option '" + std::string(name) + "' for " + std::string(commandName)};
        }
        if (!seen.insert(known->name).second) {
            return UsageError{std::string(name) + " given more than once"};
        }
        std::string value;
        if (!known->takesValue) {
            if (equals != std::string::npos) {
                return UsageError{std::string(name) + " takes no value"};
            }
        } else if (equals != std::string::npos) {
            value = argument.substr(equals + 1);
        } else if (i + 1 < arguments.size()) {
            value = arguments[++i];
        } else {
            return UsageError{std::string(name) + " needs a value"};
        }
        if (known->takesValue && value.empty()) {
            return UsageError{std::string(name) + " needs a value"};
        }
        if (auto error = applyOption(line, known->name, value)) {
            return *error;
        }
    }
    if (!quote) {
        return UsageError{std::string(commandName) + " needs a QUOTE file"};
    }
    line.quotePath = *quote;
    if (command == Command::Verify) {
        if (line.collateralFolder.empty() && line.storeFolder.empty()) {
            return UsageError{"verify needs --collateral DIR"};
        }
        if (!line.collateralFolder.empty() && !line.storeFolder.empty()) {
            return UsageError{"--collateral and --store cannot be combined: give one source of collateral"};
        }
        if (line.nonce.has_value() != line.targetInfoPath.has_value()) {
            return UsageError{"--nonce and --target-info go together"};
        }
    }
    return line;
}

} // namespace

std::variant<CommandLine, UsageError> parseCommandLine(std::span<const std::string> arguments)
{
    if (arguments.empty()) {
        return UsageError{"no command given"};
    }
    if (std::any_of(arguments.begin(), arguments.end(), isHelp) || arguments[0] == "help") {
        return CommandLine{};
    }
    const std::string& command = arguments[0];
    const auto rest = arguments.subspan(1);
    if (command == "verify") {
        return parseCommand(Command::Verify, "verify", VERIFY_OPTIONS, rest);
    }
    if (command == "fmspc") {
        return parseCommand(Command::Fmspc, "fmspc", FMSPC_OPTIONS, rest);
    }
    return UsageError{"unknown command '" + command + "'"};
}

} // namespace movra::zuv::tools::verify
