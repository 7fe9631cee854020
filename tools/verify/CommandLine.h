// zuv-verify's command line, parsed into what to do; nothing is read or checked on disk here.
#pragma once

#include "zuv/host/Enclave.hpp"

#include <optional>
#include <span>
#include <string>
#include <variant>

namespace movra::zuv::tools::verify {

enum class Command { Help, Verify, Fmspc };

struct CommandLine {
    Command command = Command::Help;
    std::string quotePath;                   // verify, fmspc: the QUOTE argument
    std::string collateralFolder;            // verify: --collateral
    std::string storeFolder;                 // verify: --store, in place of --collateral
    std::optional<int64_t> checkDate;        // verify: --date; nullopt for "now"
    bool json = false;                       // --json
    std::optional<std::string> enclaveImage; // --enclave; nullopt for the default image
    std::optional<host::Nonce> nonce;        // verify: --nonce, given together with --target-info
    std::optional<std::string> targetInfoPath;
};

struct UsageError {
    std::string message;
};

// Parses the arguments after the program name:
//   verify QUOTE --collateral DIR [--date WHEN] [--json] [--enclave IMAGE] [--nonce HEX32 --target-info FILE]
//   verify QUOTE --store STORE [...the same options]
//   fmspc QUOTE [--enclave IMAGE] [--json]
//   help | --help | -h (also as any argument of a command)
// Options take their value as the next argument or after '='. WHEN is "now" or a date
// "YYYY-MM-DDThh:mm:ssZ" later than 1970-01-01T00:00:00Z.
std::variant<CommandLine, UsageError> parseCommandLine(std::span<const std::string> arguments);

} // namespace movra::zuv::tools::verify
