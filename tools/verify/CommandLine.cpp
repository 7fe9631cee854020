/*
 * Turns the arguments into a CommandLine, or into a UsageError with the message to show. CLI11
 * splits the arguments, and the code here then gives the values their meaning: parseCommandLine
 * picks the command, applyValues walks through the given values, and applyOption and its helpers
 * parse each one into its field. Rules between options are checked last, because they need every
 * field to be filled. The first problem found ends the parse. argumentsAskForJson stands apart and
 * looks at the raw arguments without the parser.
 */
#include "CommandLine.h"

#include "CommandLineApp.h"
#include "HelpText.h"
#include "VerifyApp.h"
#include "zuv/host/HexText.hpp"
#include "zuv/host/UtcDate.hpp"

#include <algorithm>
#include <cstdlib>
#include <set>

namespace movra::zuv::tools::verify {

namespace {

// The options that may be given more than once; every other one only once.
const std::set<std::string, std::less<>> REPEATABLE = {"--json", "--expect-mrenclave", "--expect-mrsigner", "--accept"};

// Stores a parsed option value into target, or says what is wrong with it, named by the option.
template <typename T, typename Store>
std::optional<UsageError> stored(std::string_view name, host::Result<T> parsed, Store store)
{
    // store runs only for a value that parsed, so a bad value leaves its target as it was.
    if (!parsed.ok()) {
        return UsageError{std::string(name) + ": " + parsed.error().message};
    }
    store(std::move(parsed).value());
    return std::nullopt;
}

// The list comes into being with its first value, so an option that was never given stays nullopt
// and can be told from an empty list.
template <typename T>
void appended(std::optional<std::vector<T>>& list, T value)
{
    if (!list) {
        list.emplace();
    }
    list->push_back(std::move(value));
}

// Parses one policy option into policy. Options that may be repeated add to a list, so two
// --expect-mrenclave values are both kept; the others set a single field. A name it does not know
// gives no error.
std::optional<UsageError> applyPolicyOption(appraisal::AppraisalPolicy& policy, std::string_view name,
                                            const std::string& value)
{
    if (name == "--expect-mrenclave") {
        return stored(name, appraisal::parseMeasurementValue(value),
                      [&](appraisal::Measurement found) { appended(policy.mrEnclave, found); });
    }
    if (name == "--expect-mrsigner") {
        return stored(name, appraisal::parseMeasurementValue(value),
                      [&](appraisal::Measurement found) { appended(policy.mrSigner, found); });
    }
    if (name == "--expect-isvprodid") {
        return stored(name, appraisal::parseSvnValue(value), [&](uint16_t found) { policy.isvProdId = found; });
    }
    if (name == "--min-isvsvn") {
        return stored(name, appraisal::parseSvnValue(value), [&](uint16_t found) { policy.minIsvSvn = found; });
    }
    if (name == "--expect-attributes") {
        return stored(name, appraisal::parseAttributesValue(value),
                      [&](appraisal::MaskedAttributes found) { policy.attributes = found; });
    }
    if (name == "--expect-miscselect") {
        return stored(name, appraisal::parseMiscSelectValue(value),
                      [&](appraisal::MaskedMiscSelect found) { policy.miscSelect = found; });
    }
    if (name == "--expect-report-data") {
        return stored(name, appraisal::parseReportDataValue(value),
                      [&](std::vector<uint8_t> found) { policy.reportData = std::move(found); });
    }
    if (name == "--accept") {
        return stored(name, appraisal::parseAcceptedVerdict(value),
                      [&](uint32_t found) { appended(policy.acceptVerdicts, found); });
    }
    // A flag: its presence is all that counts, and value is not looked at.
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
        // With --format given as well, the format is left alone, since overwriting it would hide
        // the contradiction tested below.
        line.format = OutputFormat::Json;
    }
    // Works in either order. For --format text --json, the format is still Text when --json
    // arrives, which is an error; for --json --format json, both steps leave Json.
    if (bothGiven && line.format != OutputFormat::Json) {
        return UsageError{"--json contradicts --format other than json"};
    }
    return std::nullopt;
}

// --result-lifetime SECONDS and --ear-profile PROFILE, the signed result's.
std::optional<UsageError> applyResultOption(CommandLine& line, std::string_view name, const std::string& value)
{
    if (name == "--ear-profile") {
        // The field is set before the check. That does no harm, as an error makes parseCommandLine
        // drop the whole line.
        line.earProfile = appraisal::parseEarProfile(value);
        if (!line.earProfile) {
            return UsageError{"--ear-profile: expected " + std::string(appraisal::EAR_PROFILE_NAMES[0]) + " or " +
                              std::string(appraisal::EAR_PROFILE_NAMES[1]) + ", got '" + value + "'"};
        }
        return std::nullopt;
    }
    // At most six digits, so stoll can neither fail nor overflow.
    const bool digits =
        !value.empty() && value.size() <= 6 && value.find_first_not_of("0123456789") == std::string::npos;
    // Text that is not a number becomes 0 and is refused by the range check below, which gives one
    // message for both cases.
    const int64_t seconds = digits ? std::stoll(value) : 0;
    if (seconds < 1 || seconds > appraisal::MAX_EAR_LIFETIME_SECONDS) {
        return UsageError{"--result-lifetime: expected seconds from 1 to " +
                          std::to_string(appraisal::MAX_EAR_LIFETIME_SECONDS) + ", got '" + value + "'"};
    }
    line.resultLifetime = seconds;
    return std::nullopt;
}

// Stores one option in line. Names not matched here go on to applyPolicyOption, which passes over
// those it does not know, so a new option needs a branch in one of the two or it is accepted
// without effect. seen must already hold this option's name.
std::optional<UsageError> applyOption(CommandLine& line, std::string_view name, const std::string& value,
                                      const std::set<std::string, std::less<>>& seen)
{
    if (name == "--json" || name == "--format") {
        // seen is a set, so a repeated --json still counts once, and 2 means that both options
        // were given.
        return applyFormat(line, name, value, seen.count("--json") + seen.count("--format") == 2);
    } else if (name == "--quote-format") {
        const auto format = parseQuoteFormat(value);
        if (!format) {
            return UsageError{"--quote-format: expected auto, bin, base64 or hex, got '" + value + "'"};
        }
        line.quoteFormat = *format;
    } else if (name == "--jobs") {
        size_t jobs = 0;
        // Four digits at most keep stoul in range. An empty text would pass this test and make
        // stoul throw; applyValues refuses empty values for options that take one.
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
    } else if (name == "--no-verify-cache") {
        line.verifyCache = false;
    } else if (name == "--target-info") {
        line.targetInfoPath = value;
    } else if (name == "--signing-key") {
        line.signingKeyPath = value;
    } else if (name == "--result-lifetime" || name == "--ear-profile") {
        return applyResultOption(line, name, value);
    } else if (name == "--jwk") {
        line.jwkKeyPath = value;
    } else if (name == "--policy") {
        line.policyPath = value;
    } else if (name == "--date") {
        // "now" is accepted and stores nothing, which leaves line.checkDate as it was.
        if (value != "now") {
            const std::optional<int64_t> date = host::parseUtcDate(value);
            if (!date) {
                return UsageError{"--date: expected YYYY-MM-DDThh:mm:ssZ (UTC) or now, got '" + value + "'"};
            }
            // The epoch itself is second 0 and too early; 1970-01-01T00:00:01Z is the first date
            // accepted.
            if (*date < 1) {
                return UsageError{"--date: must be later than 1970-01-01T00:00:00Z"};
            }
            line.checkDate = *date;
        }
    } else if (name == "--nonce") {
        // The size is in bytes: 16 of them need 32 digits.
        const auto bytes = host::parseHex(value, JARN_NONCE_SIZE);
        if (!bytes) {
            return UsageError{"--nonce: expected 32 hex digits (16 bytes), got '" + value + "'"};
        }
        host::Nonce nonce{};
        std::copy(bytes->begin(), bytes->end(), nonce.begin());
        // Both forms are kept, the bytes and the text as it was typed.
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
    // An empty string stands for an option that was not given. applyValues makes sure that an
    // empty value cannot get this far.
    if (line.collateralFolder.empty() && line.storeFolder.empty()) {
        return UsageError{"verify needs --collateral DIR|BUNDLE or --store STORE"};
    }
    if (!line.collateralFolder.empty() && !line.storeFolder.empty()) {
        return UsageError{"--collateral and --store cannot be combined: give one source of collateral"};
    }
    const bool ear = line.format == OutputFormat::Ear;
    // The two flags differ when exactly one of the options was given. That is refused, except for
    // a nonce alone with ear; --target-info alone is an error in each format.
    if (line.targetInfoPath.has_value() != line.nonce.has_value() && !(ear && line.nonce)) {
        return UsageError{"--nonce and --target-info go together (--nonce alone only with --format ear)"};
    }
    if (ear && !line.signingKeyPath) {
        return UsageError{"--format ear needs --signing-key KEY.pem"};
    }
    if (!ear && line.signingKeyPath) {
        return UsageError{"--signing-key is only for --format ear"};
    }
    if (!ear && (line.resultLifetime || line.earProfile)) {
        // Names one option even when both were given; --result-lifetime then comes first.
        return UsageError{std::string(line.resultLifetime ? "--result-lifetime" : "--ear-profile") +
                          " is only for --format ear"};
    }
    return std::nullopt;
}

// An argument without a long or a short name can only be given by its place.
bool isPositional(const CLI::Option& option)
{
    return option.get_lnames().empty() && option.get_snames().empty();
}

// Applies the command's values one by one in the order of givenValues and stops at the first
// error. The checks before applyOption hold for all options alike, so the single branches need not
// repeat them.
std::optional<UsageError> applyValues(CommandLine& line, const CLI::App& command)
{
    std::set<std::string, std::less<>> seen;
    bool quoteGiven = false;
    for (const GivenValue& given : givenValues(command)) {
        const CLI::Option& option = *given.option;
        if (isPositional(option)) {
            if (given.value.empty()) {
                return UsageError{"QUOTE is an empty path"};
            }
            (line.command == Command::Batch ? line.batchInput : line.quotePath) = given.value;
            quoteGiven = true;
            continue;
        }
        const std::string name = optionName(option);
        // These do not belong to applyOption: parseCommandLine has taken the verbosity from the
        // command and dealt with --version before this runs.
        if (name == "--quiet" || name == "--verbose" || name == "--version") {
            continue;
        }
        // A store set in the environment gives way to --collateral on the command line instead of
        // clashing with it. This works only if --collateral has been applied by then, as this same
        // loop fills in collateralFolder.
        if (given.fromEnvironment && name == "--store" && !line.collateralFolder.empty()) {
            continue;
        }
        // insert reports false for a name that is there already. The name goes in before
        // applyOption runs, and applyFormat depends on that.
        if (!seen.insert(name).second && !REPEATABLE.contains(name)) {
            return UsageError{name + " given more than once"};
        }
        // Flags take no value and expect 0, so they pass. For the others, --collateral "" would
        // later look as if the option had not been given.
        if (option.get_expected_max() > 0 && given.value.empty()) {
            return UsageError{name + " needs a value"};
        }
        if (auto error = applyOption(line, name, given.value, seen)) {
            return error;
        }
    }
    // Key has a rule of its own, checked in parseCommandLine.
    if ((line.command == Command::Verify || line.command == Command::Fmspc) && !quoteGiven) {
        return UsageError{command.get_name() + " needs a QUOTE file"};
    }
    return std::nullopt;
}

// A request for help counts as a successful parse: the result is a CommandLine with helpText
// filled in and the other fields at their defaults, not a UsageError.
CommandLine helpFor(const CLI::App& app)
{
    CommandLine help;
    help.helpText = app.help();
    return help;
}

} // namespace

// Scans the raw arguments, so it gives an answer even for a command line that does not parse. It
// only compares views and copies no text.
bool argumentsAskForJson(std::span<const std::string> arguments) noexcept
{
    bool json = false;
    std::string_view format;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        if (argument == "--json") {
            json = true;
        } else if (argument.starts_with("--format=")) {
            // Skips the nine characters of "--format=", which starts_with has just found to be
            // there.
            format = argument.substr(9);
        } else if (argument == "--format" && i + 1 < arguments.size()) {
            // A --format at the very end has no value and is passed over.
            format = arguments[i + 1];
        }
    }
    // --format decides over --json, and the last --format over earlier ones: --json --format text
    // gives false. Without a format value, --json alone decides.
    return format.empty() ? json : format == "json";
}

std::variant<CommandLine, UsageError> parseCommandLine(std::span<const std::string> arguments)
{
    if (arguments.empty()) {
        return UsageError{"no command given"};
    }
    // Owns the app. The command pointers and references used below point into it, so it has to
    // live until the function returns.
    VerifyApp made = makeVerifyApp();
    if (arguments[0] == "help") {
        return helpFor(*made.app);
    }
    try {
        // This overload of parse takes its arguments from the back of the vector, so verify q.bin
        // has to be passed as q.bin, verify.
        std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
        made.app->parse(reversed);
    } catch (const CLI::CallForHelp&) {
        // Has to come before the ParseError handler: CallForHelp derives from ParseError, and help
        // would otherwise be reported as an error.
        return helpFor(*made.app);
    } catch (const CLI::ParseError& error) {
        return UsageError{describeParseError(error, OptionWording{})};
    }
    const std::pair<CLI::App*, Command> commands[] = {{made.verify, Command::Verify},
                                                      {made.fmspc, Command::Fmspc},
                                                      {made.batch, Command::Batch},
                                                      {made.key, Command::Key}};
    // The table order decides if more than one command was given: the first match is taken.
    const auto selected = std::find_if(std::begin(commands), std::end(commands),
                                       [&](const auto& entry) { return made.app->got_subcommand(entry.first); });
    if (selected == std::end(commands)) {
        if (made.app->count("--version") > 0) {
            CommandLine version;
            version.command = Command::Version;
            // No command was selected here, so the image comes from the environment variable; with
            // a command it comes from that command's --enclave.
            if (const char* image = std::getenv(ENCLAVE_VARIABLE)) {
                version.enclaveImage = image;
            }
            return version;
        }
        const std::vector<std::string> extras = made.app->remaining();
        const std::string first = extras.empty() ? std::string() : extras.front();
        if (first.starts_with("-")) {
            // Only the name is shown: --foo=1 is reported as --foo.
            return UsageError{"unknown option '" + first.substr(0, first.find('=')) + "'"};
        }
        return UsageError{"unknown command '" + first + "'"};
    }
    const CLI::App& command = *selected->first;
    // Null for a command that has no --version of its own, hence the test of the pointer below.
    const CLI::Option* commandVersion = command.get_option_no_throw("--version");
    // Comes before the values are checked, so verify --version does not ask for a QUOTE.
    if (made.app->count("--version") > 0 || (commandVersion && commandVersion->count() > 0)) {
        CommandLine version;
        version.command = Command::Version;
        // get_option throws when the option does not exist, so each command in the table has to
        // define --enclave.
        if (const auto& image = command.get_option("--enclave")->results(); !image.empty()) {
            version.enclaveImage = image.back();
        }
        return version;
    }
    CommandLine line;
    line.command = selected->second;
    line.verbosity = verbosityOf(command);
    const std::vector<std::string> extras = command.remaining();
    // Looked for before the values are applied, so that a misspelt option is named instead of some
    // problem that follows from it. A lone "-" is not taken for an option.
    const auto unknown = std::find_if(extras.begin(), extras.end(),
                                      [](const std::string& extra) { return extra.size() >= 2 && extra[0] == '-'; });
    if (unknown != extras.end()) {
        return UsageError{"unknown option '" + unknown->substr(0, unknown->find('=')) + "' for " + command.get_name()};
    }
    if (auto error = applyValues(line, command)) {
        return *error;
    }
    if (!extras.empty() && line.command == Command::Key) {
        return UsageError{"key takes no argument but --jwk KEY.pem, got '" + extras.front() + "'"};
    }
    // Comes after applyValues because the message quotes the first path, which is stored there.
    if (!extras.empty()) {
        const bool batch = line.command == Command::Batch;
        return UsageError{"more than one " + std::string(batch ? "FILE" : "QUOTE") + " given: '" +
                          (batch ? line.batchInput : line.quotePath) + "' and '" + extras.front() + "'"};
    }
    if (line.command == Command::Verify) {
        if (auto error = checkVerifyCombination(line)) {
            return *error;
        }
    }
    // An empty path means that --jwk was not given, since an empty value has been refused earlier.
    if (line.command == Command::Key && line.jwkKeyPath.empty()) {
        return UsageError{"key needs --jwk KEY.pem"};
    }
    return line;
}

} // namespace movra::zuv::tools::verify
