/*
 * Builds the CLI11 app that describes the command line, and renders its help. The options come
 * from optionDescriptions(), so the table that describes them also decides which ones the app
 * knows; the verbosity, help and version flags are added around it. The footer takes the
 * collateral file names from the list the writer uses, so the help follows a change there. No
 * value is bound to a variable here: the app records what was given for its user to read.
 */
#include "TestPkiApp.h"

#include "CommandLineApp.h"
#include "Options.h"
#include "SamplePkiWriter.h"
#include "Usage.h"

#include <sstream>

namespace movra::zuv::tools {

namespace {

// The footer's text is spaced by hand for the same 30 columns, so a change here means laying it
// out again.
constexpr size_t COLUMN_WIDTH = 30;

std::string footer()
{
    std::ostringstream text;
    text << "\nDATE is UTC in the form YYYY-MM-DDThh:mm:ssZ (years 1970 to 9999). Options take their value as\n"
            "the next argument or after '=' (--fmspc=00906EA10000).\n"
            "\n"
            "Files written:\n"
            "  DIR/collateral/             ";
    for (size_t i = 0; i < std::size(COLLATERAL_FILE_NAMES); ++i) {
        // The first name has no separator, and each index divisible by three starts a new line
        // indented to the text column. Seven names thus give lines of three, three and one.
        text << (i == 0 ? "" : i % 3 == 0 ? ",\n                              " : ", ") << COLLATERAL_FILE_NAMES[i];
    }
    text << "\n"
            "  DIR/quote.bin               the quote\n"
            "  DIR/pck_certificate_chain.pem\n"
            "                              PCK certificate, its CA and the root CA\n"
            "  DIR/trusted_root_ca.pem     the root CA certificate to trust\n"
            "  DIR/keys/                   the private keys, readable by the owner only (with --root-ca,\n"
            "                              root_ca.key.pem is a copy of --root-key)\n"
            "\n"
            "Exit status: 0 the set was written; 1 it could not be made or written (an unreadable root,\n"
            "a non-empty DIR without --force, a write failure); 3 the command line is wrong.\n";
    return text.str();
}

} // namespace

TestPkiApp makeTestPkiApp()
{
    TestPkiApp made;
    // The app lives on the heap, so its address, which the formatter is given below, stays the
    // same when made is returned.
    made.app = std::make_unique<CLI::App>("", "zuv-testpki");
    CLI::App& app = *made.app;
    auto formatter = useUsageFirstFormatter(app, COLUMN_WIDTH);
    formatter->setUsage(&app, "usage: zuv-testpki --out DIR [options]\n");
    app.description("Writes a sample PKI and a complete collateral set for one quote: a root CA, the PCK Platform\n"
                    "and Processor CAs, a PCK certificate, a TCB signing certificate, both CRLs, a TCB information\n"
                    "and a QE identity document, their issuer chains and a quote. With no option but --out the set\n"
                    "verifies with an up-to-date platform; each option below changes one thing, so that a relying\n"
                    "party can be tested against it. Every run makes new keys; they are for tests only.");
    // Unknown arguments are kept in the app's remaining list; without this CLI11 would throw on
    // them during parsing.
    app.allow_extras();
    for (const OptionDescription& option : optionDescriptions()) {
        // An empty typeName marks a flag. Flags refuse an overriding value such as --force=false,
        // and options with a value keep each value when repeated, where CLI11 would by default
        // treat the repetition as an error.
        CLI::Option* added = option.typeName.empty() ? app.add_flag(std::string(option.name))->disable_flag_override()
                                                     : app.add_option(std::string(option.name))
                                                           ->type_name(option.typeName)
                                                           ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
        added->description(option.help)->group(option.group);
    }
    addVerbosityFlags(app, "print nothing but errors (as by default)",
                      "tell on standard error what was written and where");
    // get_option() throws for an unknown name, so the verbosity flags must have been added before
    // they are moved into the group.
    app.get_option("--quiet")->group("Messages");
    app.get_option("--verbose")->group("Messages");
    // CLI11 adds the help flag itself when the app is constructed, so it is only reworded here.
    app.get_help_ptr()->description("show this help and exit")->group("Messages");
    app.add_flag("--version")->description("show the version and exit")->disable_flag_override()->group("Messages");
    app.footer(footer());
    return made;
}

std::string usageText()
{
    // Needs no parsed command line: a temporary app is built, and it lives until its help has been
    // copied into the result.
    return makeTestPkiApp().app->help();
}

} // namespace movra::zuv::tools
