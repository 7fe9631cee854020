// The command line of zuv-testpki: what each option sets, and the parser that reads it.
#pragma once

#include "CommandLineApp.h"
#include "OptionValues.h"
#include "testpki/PlatformExtensionBuilder.h"
#include "testpki/StandardPki.h"
#include "testpki/TcbInfoBuilder.h"

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace movra::zuv::tools {

// The certificates whose notAfter can be set (--not-after ROLE=DATE).
enum class CertificateRole { Root, PlatformCa, ProcessorCa, TcbSigning, Pck };

// The CRLs whose nextUpdate can be set (--crl-next-update ROLE=DATE).
enum class CrlRole { Root, Pck };

// What --revoke can revoke: the PCK certificate (in the PCK CRL), its issuing CA or the TCB signing
// certificate (in the root CA CRL).
enum class Revocation { Pck, Intermediate, TcbSigning };

// The signatures that --broken-signature replaces by one that does not verify.
enum class SignedItem { Quote, QeReport, TcbInfo, QeIdentity, RootCrl, PckCrl };

// The QE report's ISV SVN when --qe-isvsvn is not given; the QE identity rates 6 up to date.
inline constexpr uint16_t DEFAULT_QE_ISV_SVN = 6;

// The largest fleet --fleet writes (each platform has an FMSPC of its own).
inline constexpr uint64_t MAX_FLEET_SIZE = 4096;

// The largest nonce --bind-nonce takes, in bytes (a challenge's nonce is far smaller).
inline constexpr size_t MAX_BOUND_NONCE_SIZE = 1024;

// The attested enclave's fields of the quote's report body that the command line sets; a field
// left unset keeps the builder's value (ISV SVN testpki::DEFAULT_ENCLAVE_ISV_SVN, all else zero).
struct AttestedEnclave {
    // --report-data, or what --bind-nonce and --report-data-tail make of it: 64 bytes.
    std::optional<testpki::Bytes> reportData;
    // --mrenclave, --mrsigner: 32 bytes each.
    std::optional<testpki::Bytes> mrEnclave;
    std::optional<testpki::Bytes> mrSigner;
    std::optional<uint16_t> isvProdId;
    std::optional<uint16_t> isvSvn;
    // --attributes: 16 bytes in the quote's order.
    std::optional<testpki::Bytes> attributes;
    // --misc-select: the 32-bit value (the quote stores it little-endian).
    std::optional<uint32_t> miscSelect;
};

struct Options {
    // --help or -h: print helpText and do nothing else (the other members are then unset).
    bool help = false;
    std::string helpText;
    // --quiet, --verbose.
    Verbosity verbosity = Verbosity::Normal;
    // --version: print the version and do nothing else (the other members are then unset).
    bool version = false;
    std::filesystem::path outFolder;
    bool force = false;
    // --fleet N: a sample fleet of N platforms in place of one set.
    std::optional<size_t> fleetSize;
    testpki::PckIssuer pckIssuer = testpki::PckIssuer::PlatformCa;
    // --fmspc, --pce-id, --tcb-components, --pce-svn, --ppid, --cpu-svn.
    testpki::PlatformFields platform;
    // --tcb-status: the status of the level the platform matches in the default list.
    std::optional<std::string> tcbStatus;
    // --tcb-level, in the order given; empty for the default list.
    std::vector<testpki::TcbLevelSpec> tcbLevels;
    uint16_t qeIsvSvn = DEFAULT_QE_ISV_SVN;
    // --report-data, --bind-nonce, --report-data-tail, --mrenclave, --mrsigner, --isv-prod-id,
    // --isv-svn, --attributes, --misc-select.
    AttestedEnclave enclave;
    // --bind-nonce and --report-data-tail as given; parseOptions has already made them enclave.reportData.
    std::optional<testpki::Bytes> boundNonce;
    std::optional<testpki::Bytes> reportDataTail;
    std::set<Revocation> revocations;
    std::set<SignedItem> brokenSignatures;
    std::map<CertificateRole, UtcDate> notAfter;
    std::map<CrlRole, UtcDate> crlNextUpdate;
    std::optional<UtcDate> tcbInfoNextUpdate;
    // --tcb-evaluation-number: the TCB information's place in its issuer's sequence.
    std::optional<uint32_t> tcbEvaluationDataNumber;
    std::optional<UtcDate> qeIdentityNextUpdate;
    // --like-build BUILD_DIR: the build's sample root and key, so that the set verifies with that
    // build's image; it sets rootCaFile and rootKeyFile.
    std::optional<std::filesystem::path> likeBuild;
    // --root-ca and --root-key, always both or neither.
    std::optional<std::filesystem::path> rootCaFile;
    std::optional<std::filesystem::path> rootKeyFile;
};

// Options, or the message that says why the command line cannot be used.
using ParsedOptions = std::variant<Options, UsageError>;

// Reads the arguments after the program name with the CLI11 app of TestPkiApp.h. Options take
// their value as the next argument or after '=' (--fmspc=00906EA10000); a next argument that
// starts with "--" is not taken as a value.
ParsedOptions parseOptions(std::span<const std::string> arguments);

// The sample root and its key in a build tree, as --like-build reads them.
std::filesystem::path buildSampleRootCa(const std::filesystem::path& buildDir);
std::filesystem::path buildSampleRootKey(const std::filesystem::path& buildDir);

// An option as its help tells it: its value's name (empty for a flag), its group and its text.
struct OptionDescription {
    std::string_view name;
    std::string typeName;
    std::string group;
    std::string help;
};
std::vector<OptionDescription> optionDescriptions();

// Every option the parser knows, "--help" first.
std::vector<std::string_view> optionNames();

} // namespace movra::zuv::tools
