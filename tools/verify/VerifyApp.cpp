/*
 * Builds the CLI11 parser for zuv-verify and hands it back with pointers to its subcommands.
 * makeVerifyApp sets up the root app and its formatter, then creates the subcommands, and then
 * gives each its options, footer and usage text, mostly through the helper functions. The helpers
 * bind no variables: CLI11 keeps the parsed values as text inside its option objects. Help groups
 * are plain strings, so options that share one stand under the same heading.
 */
#include "VerifyApp.h"

#include "CommandLine.h"
#include "CommandLineApp.h"
#include "HelpText.h"
#include "zuv/appraisal/Ear.hpp"

namespace movra::zuv::tools::verify {

namespace {

constexpr size_t COLUMN_WIDTH = 33;
// Group name for options that several commands have. CLI11 gathers options by the exact group
// text, so using this constant keeps them under one heading.
constexpr const char* ALL_COMMANDS = "All commands";

// An option whose values CommandLine.cpp reads in order; repeats are judged there.
CLI::Option* valueOption(CLI::App& command, const std::string& name, const std::string& typeName,
                         const std::string& text)
{
    // Without TakeAll, CLI11 throws when a one-value option is given twice, so a second
    // --expect-mrenclave would end the parse before the repeat could be collected or judged.
    return command.add_option(name, text)->type_name(typeName)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
}

// Registers a flag that takes no value of its own: with the override disabled, CLI11 rejects
// --json=false instead of letting it switch the flag off.
CLI::Option* flagOption(CLI::App& command, const std::string& name, const std::string& text)
{
    return command.add_flag(name)->description(text)->disable_flag_override();
}

void addQuoteOptions(CLI::App& command)
{
    command.add_option("QUOTE", "the quote file, or - for the standard input")->type_name("");
    valueOption(command, "--quote-format", "FORMAT",
                "auto (default), bin, base64 or hex. auto reads the quote as hex\n"
                "when the whole file is hex text, else as base64 when it is all\n"
                "base64 text, else as binary (a binary quote starts with the bytes\n"
                "03 00, never text); white space in text is ignored");
}

// Adds what verify, fmspc and verify-batch have in common; the quiet and verbose texts are passed
// in because each command prints something else. Call it once per command, since CLI11 throws
// OptionAlreadyAdded when a name is registered twice.
void addCommonOptions(CLI::App& command, bool json, std::string_view quietText, std::string_view verboseText)
{
    // CLI11 gives a new subcommand its own help flag, modelled on its parent's, so the flag exists
    // already and only its text and group are changed.
    command.get_help_ptr()->description("show this help and exit")->group(ALL_COMMANDS);
    // The variable named by envname counts only when the option is absent from the command line.
    valueOption(command, "--enclave", "IMAGE",
                "the enclave image to load (default: ../lib/zuv/ beside this program\n"
                "when installed, else the image of the build tree)")
        ->envname(ENCLAVE_VARIABLE)
        ->group(ALL_COMMANDS);
    // verify-batch passes false: --json is not registered there, so CLI11 puts it among the extras
    // that allow_extras lets through.
    if (json) {
        flagOption(command, "--json",
                   "print one JSON object, for scripts (verify: --format json); may be\n"
                   "repeated")
            ->group(ALL_COMMANDS);
    }
    addVerbosityFlags(command, quietText, verboseText);
    // get_option throws OptionNotFound for a name it does not know, so these two lines must follow
    // addVerbosityFlags, which has to have registered both flags.
    command.get_option("--quiet")->group(ALL_COMMANDS);
    command.get_option("--verbose")->group(ALL_COMMANDS);
    flagOption(command, "--version", "show the version, the build type and the image's trust anchor")
        ->group(ALL_COMMANDS);
}

void addPolicyOptions(CLI::App& command)
{
    // Passed to every policy option below, so that they stand together under one heading that also
    // tells the default policy.
    const std::string group = "Policy (what the relying party expects; by default only verdict OK with "
                              "unexpired collateral, whatever enclave)";
    valueOption(command, "--policy", "FILE",
                "a policy file, JSON with \"version\": 1 and the members named below;\n"
                "each option overrides the file's member of the same name, looser or\n"
                "stricter, as the command line's user owns both (zuv-verifyd instead\n"
                "only adds a request's conditions to its own policy)")
        ->envname(POLICY_VARIABLE)
        ->group(group);
    valueOption(command, "--expect-mrenclave", "HEX64", "mrEnclave: the MRENCLAVE must be one of these; repeatable")
        ->group(group);
    valueOption(command, "--expect-mrsigner", "HEX64", "mrSigner: the MRSIGNER must be one of these; repeatable")
        ->group(group);
    valueOption(command, "--expect-isvprodid", "N", "isvProdId: the ISV product ID, 0 to 65535")->group(group);
    valueOption(command, "--min-isvsvn", "N", "minIsvSvn: the lowest ISV SVN accepted, 0 to 65535")->group(group);
    valueOption(command, "--expect-attributes", "HEX32[/MASKHEX32]",
                "attributes: the attributes under the mask (default mask: all)")
        ->group(group);
    valueOption(command, "--expect-miscselect", "HEX8[/MASKHEX8]",
                "miscSelect: MISCSELECT under the mask (default mask: all)")
        ->group(group);
    valueOption(command, "--expect-report-data", "HEX", "reportData: 128 hex digits exactly, or fewer for a prefix")
        ->group(group);
    valueOption(command, "--accept", "VERDICT",
                "acceptVerdicts: OK, CONFIG_NEEDED, OUT_OF_DATE or\n"
                "OUT_OF_DATE_CONFIG_NEEDED; repeatable (default: OK only;\n"
                "INVALID_SIGNATURE and REVOKED are never accepted)")
        ->group(group);
    flagOption(command, "--allow-expired",
               "allowExpiredCollateral: accept collateral that has expired at\n"
               "the check date (never a check date before it was issued)")
        ->group(group);
}

// Only verify gets this full set. The order of the calls is the order of registration: the quote
// first, then collateral, date, report and result options, then the policy, then the common ones.
void addVerifyOptions(CLI::App& verify)
{
    addQuoteOptions(verify);
    valueOption(verify, "--collateral", "DIR|BUNDLE", collateralFolderText());
    valueOption(verify, "--store", "STORE",
                "in place of --collateral: a collateral store kept by zuv-collateral,\n"
                "where the quote's collateral is found by its FMSPC and CA type")
        ->envname(STORE_VARIABLE);
    valueOption(verify, "--date", "WHEN",
                "the expiration check date: YYYY-MM-DDThh:mm:ssZ (UTC) or now\n"
                "(default: now)");
    valueOption(verify, "--nonce", "HEX32",
                "also ask for the enclave's verifier report, bound to this nonce\n"
                "(32 hex digits) ... (alone with --format ear: only echoed)");
    valueOption(verify, "--target-info", "FILE",
                "... and addressed to the enclave named by these 512 bytes of target\n"
                "information; the report data is recomputed from what was sent and\n"
                "received and the report is checked on this platform");
    valueOption(verify, "--format", "FORMAT",
                "text (default), json (the result JSON of\n"
                "docs/schema/verify-result.v1.json) or ear (a signed attestation\n"
                "result, a compact JWS with ES256; the nonce becomes eat_nonce)");
    valueOption(verify, "--signing-key", "KEY.pem",
                "the verifier's P-256 private key (PEM) for --format ear; the\n"
                "token's header names it by its JWK thumbprint (kid)");
    // The limits are formatted from the appraisal library's constants, so the help follows when
    // they change.
    valueOption(verify, "--result-lifetime", "SECONDS",
                "for --format ear: the token's exp is its iat plus this, 1 to " +
                    std::to_string(appraisal::MAX_EAR_LIFETIME_SECONDS) +
                    "\n(default: " + std::to_string(appraisal::DEFAULT_EAR_LIFETIME_SECONDS) + ")");
    valueOption(verify, "--ear-profile", "PROFILE",
                "for --format ear: the claim names, current (default: ear_status,\n"
                "...) or veraison (the earlier ear.status, ... that released EAR\n"
                "libraries read)");
    addPolicyOptions(verify);
    addCommonOptions(verify, true,
                     "print no result for people: with --format text the exit status\n"
                     "alone answers (json and ear are still written); errors are still told",
                     "also tell on standard error what was used: the enclave image, where\n"
                     "the collateral came from and the check date");
}

} // namespace

// The returned pointers refer to subcommands that app owns. They stay valid when the VerifyApp is
// moved, because the unique_ptr keeps the App at the same heap address, and they dangle once app
// is destroyed.
VerifyApp makeVerifyApp()
{
    VerifyApp made;
    made.app = std::make_unique<CLI::App>("", "zuv-verify");
    CLI::App& app = *made.app;
    // A CLI11 subcommand takes over its parent's formatter when it is created, so this call stands
    // before the add_subcommand calls.
    auto formatter = useUsageFirstFormatter(app, COLUMN_WIDTH);
    app.description("Verifies a quote (or many, with verify-batch) with its collateral inside the verification\n"
                    "enclave and decides whether it is accepted under a policy, or tells the FMSPC and CA type of\n"
                    "the quote's PCK certificate so that the matching collateral can be fetched. The enclave\n"
                    "trusts the one root CA it was built with; the trust anchor shown is read from\n"
                    "IMAGE.trust-anchor.pem beside the image. 'key' prints the public JWK of the key that\n"
                    "signs results. 'zuv-verify COMMAND --help' tells each command's options.");
    // Unrecognised arguments are kept by the app instead of making CLI11 throw ExtrasError, so
    // whoever runs the parse must look at remaining() to report them.
    app.allow_extras();
    app.get_help_ptr()->description("show this help and exit");
    flagOption(app, "--version", "show the version, the build type and the image's trust anchor");
    app.footer("\n" + exitStatusText() + "\n" + environmentText(true));
    // Usage texts are registered per App pointer, so the root and each subcommand can have their
    // own.
    formatter->setUsage(&app, toolUsage());

    made.verify = app.add_subcommand("verify", "verify a quote with its collateral and appraise it under a policy");
    made.fmspc = app.add_subcommand("fmspc", "tell the FMSPC and CA type of a quote's PCK certificate");
    made.batch = app.add_subcommand("verify-batch", "verify many quotes, one JSON Lines request each");
    made.key = app.add_subcommand("key", "print a signing key's public JWK, for relying parties that pin one");
    // Each command needs the setting, because an unknown option after a command's name is
    // collected by that command and not by the root.
    for (CLI::App* command : {made.verify, made.fmspc, made.batch, made.key}) {
        command->allow_extras();
    }

    addVerifyOptions(*made.verify);
    made.verify->footer("\n" + exitStatusText() + "\n" + environmentText(true));
    formatter->setUsage(made.verify, verifyUsage());

    addQuoteOptions(*made.fmspc);
    addCommonOptions(*made.fmspc, true, "print nothing: the exit status alone tells whether it was answered",
                     "also tell on standard error which enclave image answered");
    made.fmspc->footer("\n" + exitStatusText() + "\n" + environmentText(false));
    formatter->setUsage(made.fmspc, fmspcUsage());

    // Not marked as required, so CLI11 accepts verify-batch without a FILE and the option then
    // holds no value.
    made.batch->add_option("FILE", "the requests' file, or - for the standard input (default: -)")->type_name("");
    valueOption(*made.batch, "--jobs", "N",
                "verify on N threads with the one enclave, 1 to " + std::to_string(MAX_BATCH_JOBS) +
                    "\n(default: one per core)");
    addCommonOptions(*made.batch, false, "no progress line on standard error, even on a terminal",
                     "a closing summary line on standard error: how many were accepted");
    // fmspc is left out, since it makes no verify call whose work could be kept.
    for (CLI::App* command : {made.verify, made.batch}) {
        flagOption(*command, "--no-verify-cache",
                   "the enclave keeps nothing from one verify call to the next: every\n"
                   "call decodes and checks all its collateral anew (same answers)")
            ->group(ALL_COMMANDS);
    }
    made.batch->footer("\n" + batchRequestsText() + "\n" + exitStatusText() + "\n" + environmentText(false));
    formatter->setUsage(made.batch, batchUsage());

    // key loads no enclave and has no quiet or JSON form, so it skips addCommonOptions and sets
    // its help text itself.
    made.key->get_help_ptr()->description("show this help and exit");
    valueOption(*made.key, "--jwk", "KEY.pem",
                "print the public JWK of this P-256 key (a PEM private key, not\n"
                "encrypted, or a public key) on one line: kty, crv, alg ES256, use\n"
                "sig, kid (its JWK thumbprint), x and y; what zuv-verifyd publishes\n"
                "at /.well-known/jwks.json for the same key");
    made.key->footer("\n" + keyExitStatusText());
    formatter->setUsage(made.key, keyUsage());
    return made;
}

} // namespace movra::zuv::tools::verify
