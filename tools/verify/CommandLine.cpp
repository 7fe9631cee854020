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
    bool repeats = false;
};

constexpr std::array<KnownOption, 20> VERIFY_OPTIONS = {{{"--collateral", true},
                                                         {"--quote-format", true},
                                                         {"--store", true},
                                                         {"--date", true},
                                                         {"--json", false, true},
                                                         {"--format", true},
                                                         {"--enclave", true},
                                                         {"--nonce", true},
                                                         {"--target-info", true},
                                                         {"--signing-key", true},
                                                         {"--policy", true},
                                                         {"--expect-mrenclave", true, true},
                                                         {"--expect-mrsigner", true, true},
                                                         {"--expect-isvprodid", true},
                                                         {"--min-isvsvn", true},
                                                         {"--expect-attributes", true},
                                                         {"--expect-miscselect", true},
                                                         {"--expect-report-data", true},
                                                         {"--accept", true, true},
                                                         {"--allow-expired", false}}};
constexpr std::array<KnownOption, 2> BATCH_OPTIONS = {{{"--jobs", true}, {"--enclave", true}}};
constexpr std::array<KnownOption, 3> FMSPC_OPTIONS = {
    {{"--enclave", true}, {"--json", false, true}, {"--quote-format", true}}};

bool isHelp(const std::string& argument)
{
    return argument == "--help" || argument == "-h";
}

// Stores a parsed option value into target, or says what is wrong with it, named by the option.
template <typename T, typename Store>
std::optional<UsageError> stored(std::string_view name, host::Result<T> parsed, Store store)
{
    if (!parsed.ok()) {
        return UsageError{std::string(name) + ": " + parsed.error().message};
    }
    store(std::move(parsed).value());
    return std::nullopt;
}

template <typename T>
void appended(std::optional<std::vector<T>>& list, T value)
{
    if (!list) {
        list.emplace();
    }
    list->push_back(std::move(value));
}

std::optional<UsageError> applyPolicyOption(host::AppraisalPolicy& policy, std::string_view name,
                                            const std::string& value)
{
    if (name == "--expect-mrenclave") {
        return stored(name, host::parseMeasurementValue(value),
                      [&](host::Measurement found) { appended(policy.mrEnclave, found); });
    }
    if (name == "--expect-mrsigner") {
        return stored(name, host::parseMeasurementValue(value),
                      [&](host::Measurement found) { appended(policy.mrSigner, found); });
    }
    if (name == "--expect-isvprodid") {
        return stored(name, host::parseSvnValue(value), [&](uint16_t found) { policy.isvProdId = found; });
    }
    if (name == "--min-isvsvn") {
        return stored(name, host::parseSvnValue(value), [&](uint16_t found) { policy.minIsvSvn = found; });
    }
    if (name == "--expect-attributes") {
        return stored(name, host::parseAttributesValue(value),
                      [&](host::MaskedAttributes found) { policy.attributes = found; });
    }
    if (name == "--expect-miscselect") {
        return stored(name, host::parseMiscSelectValue(value),
                      [&](host::MaskedMiscSelect found) { policy.miscSelect = found; });
    }
    if (name == "--expect-report-data") {
        return stored(name, host::parseReportDataValue(value),
                      [&](std::vector<uint8_t> found) { policy.reportData = std::move(found); });
    }
    if (name == "--accept") {
        return stored(name, host::parseAcceptedVerdict(value),
                      [&](uint32_t found) { appended(policy.acceptVerdicts, found); });
    }
    if (name == "--allow-expired") {
        policy.allowExpiredCollateral = true;
    }
    return std::nullopt;
}

// --json is --format json: the two may meet only when they agree. bothGiven: the other was given too.
std::optional<UsageError> applyFormat(CommandLine& line, std::string_view name, const std::string& value,
                                      bool bothGiven)
{
    if (name == "--format") {
        if (value == "text") {
            line.format = OutputFormat::Text;
        } else if (value == "json") {
            line.format = OutputFormat::Json;
        } else if (value == "ear") {
            line.format = OutputFormat::Ear;
        } else {
            return UsageError{"--format: expected text, json or ear, got '" + value + "'"};
        }
    } else if (!bothGiven) {
        line.format = OutputFormat::Json;
    }
    if (bothGiven && line.format != OutputFormat::Json) {
        return UsageError{"--json contradicts --format other than json"};
    }
    return std::nullopt;
}

std::optional<UsageError> applyOption(CommandLine& line, std::string_view name, const std::string& value,
                                      const std::set<std::string_view>& seen)
{
    if (name == "--json" || name == "--format") {
        return applyFormat(line, name, value, seen.count("--json") + seen.count("--format") == 2);
    } else if (name == "--quote-format") {
        const auto format = parseQuoteFormat(value);
        if (!format) {
            return UsageError{"--quote-format: expected auto, bin, base64 or hex, got '" + value + "'"};
        }
        line.quoteFormat = *format;
    } else if (name == "--jobs") {
        size_t jobs = 0;
        const bool digits = value.find_first_not_of("0123456789") == std::string::npos && value.size() <= 4;
        if (digits) {
            jobs = std::stoul(value);
        }
        if (!digits || jobs < 1 || jobs > MAX_BATCH_JOBS) {
            return UsageError{"--jobs: expected a number of threads from 1 to " + std::to_string(MAX_BATCH_JOBS) +
                              ", got '" + value + "'"};
        }
        line.jobs = jobs;
    } else if (name == "--collateral") {
        line.collateralFolder = value;
    } else if (name == "--store") {
        line.storeFolder = value;
    } else if (name == "--enclave") {
        line.enclaveImage = value;
    } else if (name == "--target-info") {
        line.targetInfoPath = value;
    } else if (name == "--signing-key") {
        line.signingKeyPath = value;
    } else if (name == "--policy") {
        line.policyPath = value;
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
        line.nonceText = value;
    } else {
        return applyPolicyOption(line.policyOptions, name, value);
    }
    return std::nullopt;
}

// The rules between verify's options, once all are read.
std::optional<UsageError> checkVerifyCombination(const CommandLine& line)
{
    if (line.collateralFolder.empty() && line.storeFolder.empty()) {
        return UsageError{"verify needs --collateral DIR|BUNDLE or --store STORE"};
    }
    if (!line.collateralFolder.empty() && !line.storeFolder.empty()) {
        return UsageError{"--collateral and --store cannot be combined: give one source of collateral"};
    }
    const bool ear = line.format == OutputFormat::Ear;
    if (line.targetInfoPath.has_value() != line.nonce.has_value() && !(ear && line.nonce)) {
        return UsageError{"--nonce and --target-info go together (--nonce alone only with --format ear)"};
    }
    if (ear && !line.signingKeyPath) {
        return UsageError{"--format ear needs --signing-key KEY.pem"};
    }
    if (!ear && line.signingKeyPath) {
        return UsageError{"--signing-key is only for --format ear"};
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
        if (argument.size() >= 2 && argument[0] == '-' && argument[1] != '-') {
            return UsageError{"unknown option '" + argument + "' for " + std::string(commandName)};
        }
        if (argument.size() < 2 || argument.compare(0, 2, "--") != 0) {
            if (quote) {
                return UsageError{"more than one " + std::string(command == Command::Batch ? "FILE" : "QUOTE") +
                                  " given: '" + *quote + "' and '" + argument + "'"};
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
        if (!seen.insert(known->name).second && !known->repeats) {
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
        if (auto error = applyOption(line, known->name, value, seen)) {
            return *error;
        }
    }
    if (command == Command::Batch) {
        line.batchInput = quote.value_or("-");
        return line;
    }
    if (!quote) {
        return UsageError{std::string(commandName) + " needs a QUOTE file"};
    }
    line.quotePath = *quote;
    if (command == Command::Verify) {
        if (auto error = checkVerifyCombination(line)) {
            return *error;
        }
    }
    return line;
}

} // namespace

bool argumentsAskForJson(std::span<const std::string> arguments) noexcept
{
    bool json = false;
    std::string_view format;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        if (argument == "--json") {
            json = true;
        } else if (argument.starts_with("--format=")) {
            format = argument.substr(9);
        } else if (argument == "--format" && i + 1 < arguments.size()) {
            format = arguments[i + 1];
        }
    }
    return format.empty() ? json : format == "json";
}

std::variant<CommandLine, UsageError> parseCommandLine(std::span<const std::string> arguments)
{
    if (arguments.empty()) {
        return UsageError{"no command given"};
    }
    if (std::any_of(arguments.begin(), arguments.end(), isHelp) || arguments[0] == "help") {
        return CommandLine{};
    }
    if (std::find(arguments.begin(), arguments.end(), "--version") != arguments.end()) {
        CommandLine version;
        version.command = Command::Version;
        return version;
    }
    const std::string& command = arguments[0];
    const auto rest = arguments.subspan(1);
    if (command == "verify") {
        return parseCommand(Command::Verify, "verify", VERIFY_OPTIONS, rest);
    }
    if (command == "fmspc") {
        return parseCommand(Command::Fmspc, "fmspc", FMSPC_OPTIONS, rest);
    }
    if (command == "verify-batch") {
        return parseCommand(Command::Batch, "verify-batch", BATCH_OPTIONS, rest);
    }
    return UsageError{"unknown command '" + command + "'"};
}

} // namespace movra::zuv::tools::verify
