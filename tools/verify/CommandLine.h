// zuv-verify's command line, parsed into what to do; nothing is read or checked on disk here.
#pragma once

#include "CommandLineApp.h"
#include "QuoteForm.h"
#include "zuv/appraisal/AppraisalPolicy.hpp"
#include "zuv/appraisal/Ear.hpp"
#include "zuv/host/Enclave.hpp"

#include <optional>
#include <span>
#include <string>
#include <variant>

namespace movra::zuv::tools::verify {

enum class Command { Help, Version, Verify, Fmspc, Batch, Key };

enum class OutputFormat { Text, Json, Ear };

struct CommandLine {
    Command command = Command::Help;
    std::string quotePath;                           // verify, fmspc: the QUOTE argument, "-" for standard input
    QuoteFormat quoteFormat = QuoteFormat::Auto;     // verify, fmspc: --quote-format
    std::string collateralFolder;                    // verify: --collateral, a folder or a bundle file
    std::string storeFolder;                         // verify: --store, in place of --collateral
    std::optional<int64_t> checkDate;                // verify: --date; nullopt for "now"
    OutputFormat format = OutputFormat::Text;        // --format, or --json for Json
    std::optional<std::string> enclaveImage;         // --enclave; nullopt for the default image
    bool verifyCache = true;                         // verify, verify-batch: off with --no-verify-cache
    std::optional<host::Nonce> nonce;                // verify: --nonce
    std::optional<std::string> nonceText;            // verify: --nonce as given, echoed in the result
    std::optional<std::string> targetInfoPath;       // verify: --target-info, which asks for the verifier report
    std::optional<std::string> policyPath;           // verify: --policy
    appraisal::AppraisalPolicy policyOptions;        // verify: the policy options, which override the file's members
    std::optional<std::string> signingKeyPath;       // verify: --signing-key, for --format ear
    std::optional<int64_t> resultLifetime;           // verify: --result-lifetime, for --format ear
    std::optional<appraisal::EarProfile> earProfile; // verify: --ear-profile, for --format ear
    std::string jwkKeyPath;                          // key: --jwk, the key whose public JWK is printed
    std::string batchInput = "-";                    // verify-batch: the requests' file, "-" for standard input
    std::optional<size_t> jobs;                      // verify-batch: --jobs; nullopt for one per core
    Verbosity verbosity = Verbosity::Normal;         // --quiet, --verbose
    std::string helpText;                            // help: the help of the tool or of the command asked about

    bool json() const noexcept { return format == OutputFormat::Json; }
    bool quiet() const noexcept { return verbosity == Verbosity::Quiet; }
    bool verbose() const noexcept { return verbosity == Verbosity::Verbose; }
};

inline constexpr size_t MAX_BATCH_JOBS = 1024;

struct UsageError {
    std::string message;
};

// Parses the arguments after the program name with the CLI11 app of VerifyApp.h (see --help):
//   verify QUOTE --collateral DIR|BUNDLE | --store STORE [options], fmspc QUOTE [options],
//   verify-batch [--jobs N] [--enclave IMAGE] [FILE|-], key --jwk KEY.pem, help | --help | -h (also after a command,
//   for that command's help), --version.
// QUOTE "-" is the standard input. Options take their value as the next argument or after '=';
// only the options marked repeatable and --json may repeat. WHEN is "now" or a date
// "YYYY-MM-DDThh:mm:ssZ" later than 1970-01-01T00:00:00Z. --target-info needs --nonce; --nonce
// alone is only for --format ear (echoed as its nonce), which needs --signing-key; --result-lifetime
// (1 to MAX_EAR_LIFETIME_SECONDS) and --ear-profile are only for --format ear too. --enclave,
// --store and --policy not given are read from ZUV_ENCLAVE, ZUV_STORE (unless --collateral is
// given) and ZUV_POLICY.
std::variant<CommandLine, UsageError> parseCommandLine(std::span<const std::string> arguments);

// True when the arguments ask for JSON output and nothing else (--json, or a last --format json),
// read without parsing them, so that a command-line error can be told in JSON too.
bool argumentsAskForJson(std::span<const std::string> arguments) noexcept;

} // namespace movra::zuv::tools::verify
