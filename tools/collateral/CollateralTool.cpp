/*
 * Turns the command line of zuv-collateral into one call of runImport, runFetch, runRefresh or
 * runList and returns that call's exit status. CLI11 options write straight into one Parsed
 * object, whose CommandContext carries the store, image, trust anchor, clock, download settings
 * and output streams to the command. Parsing comes first, then the fields of the context that need
 * working out, then the checks CLI11 cannot express, and only then the command. Wording that
 * cannot be understood ends in usageError, so a command starts only with arguments that passed
 * these checks.
 */
#include "CollateralTool.h"

#include "CommandLineApp.h"
#include "Commands.h"
#include "Duration.h"
#include "ExitCodes.h"
#include "appraisal/ImageLocation.h"
#include "zuv/QuoteVerification.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <ctime>

namespace movra::zuv::tools::collateral {

namespace store = movra::zuv::collateral;

namespace {

// Plain help text, printed as the footer: nothing ties it to the constants of ExitCodes.h or to
// the variable names passed to envname, so a change to either has to be repeated here by hand.
constexpr const char* EXIT_STATUS_TEXT = R"(Exit status:
  0  done
  1  an item does not verify (signature, trust anchor, date, place) or is older than the store's;
     the store keeps what it had
  2  an item could not be fetched (HTTP error, timeout, connection, truncated or oversized body)
  3  the command line is wrong
  4  an input (collateral folder, quote, unit of the store) is missing or unreadable
  5  no trust anchor: the enclave image or its trust anchor file cannot be used
  6  the store could not be written or locked
Environment (an option given on the command line wins; of two variables for one option, the first wins):
  ZUV_COLLATERAL_STORE, else ZUV_STORE      the store, for --store
  ZUV_COLLATERAL_IMAGE, else ZUV_ENCLAVE    the enclave image, for --image
  ZUV_COLLATERAL_FROM                       the collateral service, for --from
)";

// The tool's own variables, which deployments set before the shared ones existed, win over those.
constexpr const char* COLLATERAL_STORE_VARIABLE = "ZUV_COLLATERAL_STORE";
constexpr const char* COLLATERAL_IMAGE_VARIABLE = "ZUV_COLLATERAL_IMAGE";

// The options keep references to these fields, so the object must stay at its address until
// parsing is over. Fetch and refresh share from and the download settings, and refresh and list
// share margin, which is harmless because exactly one command runs.
struct Parsed {
    CommandContext context;
    // Optional, so that an image named by option or variable can be told from none at all, which
    // selects the default path.
    std::optional<std::string> imageOption;
    std::string folder;
    std::string from;
    std::string quote;
    std::string fmspc;
    std::string caType;
    // Kept as text until the command is known; runCollateralTool parses it, and the default goes
    // through the same parser as a given value.
    std::string margin = "1d";
    std::string format = "text";
};

void addDownloadOptions(CLI::App& command, Parsed& parsed)
{
    // The options write directly into the context, and capture_default_str shows the values
    // DownloadSettings already holds, so a default changed there appears in the help too.
    movra::zuv::collateral::DownloadSettings& download = parsed.context.download;
    command.add_option("--from", parsed.from, "Base URL of the collateral service (its tree as the store's)")
        ->type_name("URL")
        ->envname("ZUV_COLLATERAL_FROM")
        ->required();
    command.add_option("--connect-timeout", download.connectTimeoutSeconds, "Seconds to connect")
        ->type_name("SECONDS")
        ->capture_default_str()
        ->check(CLI::Range(1L, 3600L));
    command.add_option("--timeout", download.timeoutSeconds, "Seconds for the whole transfer of one item")
        ->type_name("SECONDS")
        ->capture_default_str()
        ->check(CLI::Range(1L, 86400L));
    // From one byte to 2^30 bytes (1 GiB); both bounds are size_t because CLI::Range takes one
    // type for the pair.
    command.add_option("--max-item-size", download.maxItemBytes, "Largest body accepted for one item, in bytes")
        ->type_name("BYTES")
        ->capture_default_str()
        ->check(CLI::Range(size_t{1}, size_t{1} << 30));
    command.add_option("--retries", download.retries, "Further tries after a 5xx, a timeout or a refused connection")
        ->type_name("N")
        ->capture_default_str()
        ->check(CLI::Range(0, 10));
    command.add_option("--cacert", download.caCertFile, "PEM file of the CAs trusted for HTTPS")
        ->type_name("FILE")
        ->check(CLI::ExistingFile);
}

// The first word that is neither an option nor the value of one of the options before a command.
std::optional<std::string> unknownCommand(const std::vector<std::string>& arguments)
{
    // For "--store s fetsh" the option skips its value s and "fetsh" is returned. The form
    // "--store=s" is a single word beginning with a dash, so nothing is skipped after it. A new
    // option with a value on the main app must be added to this test, or its value would be
    // reported as the command.
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--store" || argument == "--image" || argument == "--root-ca") {
            ++i;
        } else if (!argument.starts_with("-")) {
            return argument;
        }
    }
    return std::nullopt;
}

int usageError(std::ostream& err, const std::string& message)
{
    err << "zuv-collateral: " << message << "\nRun 'zuv-collateral --help' for the commands and options.\n";
    return EXIT_USAGE;
}

} // namespace

// The arguments come without the program name. Output goes to the two streams given, and
// errIsTerminal only decides whether progress is shown.
int runCollateralTool(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
                      bool errIsTerminal)
{
    Parsed parsed;
    CLI::App app("Keeps a verified local store of collateral, fetched from a collateral service.", "zuv-collateral");
    app.set_version_flag("--version", std::string("zuv-collateral ") + zuvAttestationGetVersion());
    app.footer(EXIT_STATUS_TEXT);
    app.require_subcommand(1);
    std::string storeOption;
    std::string rootCaOption;
    app.add_option("--store", storeOption, "The store folder")
        ->type_name("STORE")
        ->envname(environmentName({COLLATERAL_STORE_VARIABLE, STORE_VARIABLE}))
        ->required();
    app.add_option("--image", parsed.imageOption, "The enclave image in use (default: as zuv-verify finds it)")
        ->type_name("IMAGE")
        ->envname(environmentName({COLLATERAL_IMAGE_VARIABLE, ENCLAVE_VARIABLE}));
    app.add_option("--root-ca", rootCaOption, "PEM root CA to check items against, in place of the image's")
        ->type_name("FILE")
        ->check(CLI::ExistingFile);
    app.add_flag("-q,--quiet", parsed.context.quiet, "No summary line");
    app.add_flag("-v,--verbose", parsed.context.verbose, "A line for each unit handled");

    // With fallthrough, a command hands options it does not know to the main app, so --store and
    // the others may stand after the command as well as before it.
    CLI::App* import = app.add_subcommand("import", "Add a seven-file collateral folder to the store")->fallthrough();
    import->add_option("DIR", parsed.folder, "The collateral folder")->type_name("DIR")->required();

    CLI::App* fetch = app.add_subcommand("fetch", "Fetch the collateral of one platform")->fallthrough();
    addDownloadOptions(*fetch, parsed);
    CLI::Option* quote = fetch->add_option("--quote", parsed.quote, "A quote of the platform")->type_name("QUOTE");
    CLI::Option* fmspc =
        fetch->add_option("--fmspc", parsed.fmspc, "The platform's FMSPC, 12 hex digits")->type_name("HEX12");
    CLI::Option* caType = fetch->add_option("--ca", parsed.caType, "The CA of its PCK certificate")
                              ->type_name("platform|processor")
                              ->check(CLI::IsMember({"platform", "processor"}));
    // A platform is named either by a quote or by FMSPC and CA together. Since needs works in one
    // direction only, it is set on both options; giving neither form passes here and is refused
    // before runFetch.
    quote->excludes(fmspc)->excludes(caType);
    fmspc->needs(caType);
    caType->needs(fmspc);

    CLI::App* refresh = app.add_subcommand("refresh", "Fetch every unit due within the margin")->fallthrough();
    addDownloadOptions(*refresh, parsed);
    refresh->add_option("--margin", parsed.margin, "How long before its next update a unit is due (30s, 90m, 12h, 7d)")
        ->type_name("DURATION")
        ->capture_default_str();

    CLI::App* list = app.add_subcommand("list", "Every unit with its dates")->fallthrough();
    list->add_option("--format", parsed.format, "text, json, or html (a page with the freshness timeline)")
        ->type_name("text|json|html")
        ->capture_default_str()
        ->check(CLI::IsMember({"text", "json", "html"}));
    list->add_option("--margin", parsed.margin, "The refresh margin the html timeline marks (30s, 90m, 12h, 7d)")
        ->type_name("DURATION")
        ->capture_default_str();

    try {
        // This overload of parse takes the words last first: "--store s list" is passed as list,
        // s, --store. It also consumes its vector, so a copy is used and the error handling below
        // still has the words in order.
        std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
        app.parse(reversed);
    } catch (const CLI::CallForHelp& help) {
        // The help and version exceptions derive from ParseError, so they must be caught before
        // it; otherwise asking for help would end as a usage error.
        return app.exit(help, out, err);
    } catch (const CLI::CallForAllHelp& help) {
        return app.exit(help, out, err);
    } catch (const CLI::CallForVersion& version) {
        return app.exit(version, out, err);
    } catch (const CLI::ParseError& error) {
        // CLI11 may complain of a missing required option when the real cause is a misspelt one,
        // so the unknown option is looked for first. It also has to precede the command search,
        // which would take the s of "--stor s" for a command.
        if (const auto unknown = firstUnknownOption(app, arguments)) {
            return usageError(err, "unknown option '" + unknown->name + "'" +
                                       (unknown->command != &app ? " for " + unknown->command->get_name() : ""));
        }
        // Only when no command was recognised can a stray word be a mistyped command; after a
        // recognised one it is an extra argument, and CLI11's own message is used.
        if (!app.got_subcommand(import) && !app.got_subcommand(fetch) && !app.got_subcommand(refresh) &&
            !app.got_subcommand(list)) {
            if (const auto unknown = unknownCommand(arguments)) {
                return usageError(err, "unknown command '" + *unknown +
                                           "': the commands are import, fetch, refresh "
                                           "and list");
            }
        }
        return usageError(err, error.what());
    }

    CommandContext& context = parsed.context;
    context.store = storeOption;
    context.image =
        parsed.imageOption ? std::filesystem::path(*parsed.imageOption) : appraisal::defaultImagePathForThisProgram();
    if (!rootCaOption.empty()) {
        context.rootCaFile = rootCaOption;
    }
    // Read once, so that everything the command judges by context.now is held against the same
    // moment.
    context.now = static_cast<int64_t>(std::time(nullptr));
    context.progress = errIsTerminal && !context.quiet;
    context.out = &out;
    context.err = &err;

    if (*import) {
        return runImport(context, parsed.folder);
    }
    if (*fetch) {
        FetchTarget target;
        if (*quote) {
            target.quote = parsed.quote;
        } else if (*fmspc) {
            // CLI11 checked only that the option came with --ca, not its form, so a wrong length
            // or a non-hex digit is caught here as a usage error.
            const auto value = store::parseFmspc(parsed.fmspc);
            if (!value) {
                return usageError(err, "--fmspc: " + parsed.fmspc + " is not 12 hex digits");
            }
            target.fmspc = *value;
            // IsMember has already limited the word to platform or processor, so the fallback
            // matters only if parseCaType refuses one of those.
            target.caType = store::parseCaType(parsed.caType).value_or(store::CaType::Platform);
        } else {
            return usageError(err, "fetch: give --quote QUOTE, or --fmspc HEX12 with --ca platform|processor");
        }
        return runFetch(context, parsed.from, target);
    }
    if (*refresh) {
        const auto margin = parseDuration(parsed.margin);
        if (!margin) {
            return usageError(err, "--margin: " + parsed.margin + " is not a duration such as 30s, 90m, 12h or 7d");
        }
        return runRefresh(context, parsed.from, *margin);
    }
    // Only list is left, since require_subcommand(1) lets no parse succeed without a command. The
    // margin is checked for every format, so a malformed one is refused even for text or json,
    // although the help ties it to the html timeline.
    const auto margin = parseDuration(parsed.margin);
    if (!margin) {
        return usageError(err, "--margin: " + parsed.margin + " is not a duration such as 30s, 90m, 12h or 7d");
    }
    const ListFormat format = parsed.format == "json"   ? ListFormat::Json
                              : parsed.format == "html" ? ListFormat::Html
                                                        : ListFormat::Text;
    return runList(context, format, *margin);
}

} // namespace movra::zuv::tools::collateral
