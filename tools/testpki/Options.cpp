#include "Options.h"

#include "testpki/CertificateBuilder.h"
#include "testpki/Collateral.h"
#include "testpki/CrlBuilder.h"

#include <algorithm>
#include <functional>
#include <utility>

namespace movra::zuv::tools {

namespace {

template <typename Value>
struct NamedValue {
    std::string_view name;
    Value value;
};

constexpr NamedValue<CertificateRole> CERTIFICATE_ROLES[] = {
    {"root", CertificateRole::Root},
    {"platform-ca", CertificateRole::PlatformCa},
    {"processor-ca", CertificateRole::ProcessorCa},
    {"tcb-signing", CertificateRole::TcbSigning},
    {"pck", CertificateRole::Pck},
};
constexpr NamedValue<CrlRole> CRL_ROLES[] = {{"root", CrlRole::Root}, {"pck", CrlRole::Pck}};
constexpr NamedValue<Revocation> REVOCATIONS[] = {
    {"pck", Revocation::Pck}, {"intermediate", Revocation::Intermediate}, {"tcb-signing", Revocation::TcbSigning}};
constexpr NamedValue<SignedItem> SIGNED_ITEMS[] = {
    {"quote", SignedItem::Quote},      {"qe-report", SignedItem::QeReport},
    {"tcb-info", SignedItem::TcbInfo}, {"qe-identity", SignedItem::QeIdentity},
    {"root-crl", SignedItem::RootCrl}, {"pck-crl", SignedItem::PckCrl}};
constexpr NamedValue<testpki::PckIssuer> PCK_ISSUERS[] = {{"platform", testpki::PckIssuer::PlatformCa},
                                                          {"processor", testpki::PckIssuer::ProcessorCa}};

template <typename Value, size_t N>
Value lookUp(const NamedValue<Value> (&table)[N], std::string_view text)
{
    std::string names;
    for (const auto& entry : table) {
        if (entry.name == text) {
            return entry.value;
        }
        names += names.empty() ? "" : ", ";
        names += entry.name;
    }
    throw UsageError("expected one of " + names + ", got '" + std::string(text) + "'");
}

// "ROLE=VALUE" split at the first '='.
std::pair<std::string_view, std::string_view> splitAssignment(std::string_view text, std::string_view form)
{
    const size_t equals = text.find('=');
    if (equals == std::string_view::npos) {
        throw UsageError("expected " + std::string(form) + ", got '" + std::string(text) + "'");
    }
    return {text.substr(0, equals), text.substr(equals + 1)};
}

std::string nonEmpty(std::string_view text, std::string_view what)
{
    if (text.empty()) {
        throw UsageError("expected " + std::string(what) + ", got an empty value");
    }
    return std::string(text);
}

// SVNS:PCESVN:STATUS, where SVNS is sixteen comma-separated numbers or one number for all sixteen.
testpki::TcbLevelSpec parseTcbLevel(std::string_view text)
{
    static constexpr std::string_view form = "SVNS:PCESVN:STATUS";
    const size_t first = text.find(':');
    const size_t second = first == std::string_view::npos ? first : text.find(':', first + 1);
    if (second == std::string_view::npos) {
        throw UsageError("expected " + std::string(form) + ", got '" + std::string(text) + "'");
    }
    const std::string_view svns = text.substr(0, first);
    testpki::TcbLevelSpec level;
    try {
        if (svns.find(',') == std::string_view::npos) {
            level.components.fill(static_cast<uint32_t>(parseDecimal(svns, 255)));
        } else {
            const std::array<int64_t, 16> components = parseComponentList(svns);
            std::transform(components.begin(), components.end(), level.components.begin(),
                           [](int64_t svn) { return static_cast<uint32_t>(svn); });
        }
    } catch (const UsageError& error) {
        throw UsageError(std::string("SVNS: ") + error.what());
    }
    try {
        level.pceSvn = static_cast<uint32_t>(parseDecimal(text.substr(first + 1, second - first - 1), 65535));
    } catch (const UsageError& error) {
        throw UsageError(std::string("PCE SVN: ") + error.what());
    }
    level.status = nonEmpty(text.substr(second + 1), "a status text after the second ':'");
    level.tcbDate = "2024-06-01T00:00:00Z";
    return level;
}

template <typename Role>
void setDate(std::map<Role, UtcDate>& dates, std::pair<std::string_view, std::string_view> assignment, Role role)
{
    if (!dates.emplace(role, parseUtcDate(assignment.second)).second) {
        throw UsageError("'" + std::string(assignment.first) + "' given twice");
    }
}

struct OptionEntry {
    std::string_view name;
    bool takesValue;
    bool repeatable;
    std::function<void(Options&, std::string_view)> apply;
};

const std::vector<OptionEntry>& optionTable()
{
    static const std::vector<OptionEntry> table = {
        {"--out", true, false, [](Options& o, std::string_view v) { o.outFolder = nonEmpty(v, "a folder"); }},
        {"--force", false, false, [](Options& o, std::string_view) { o.force = true; }},
        {"--fleet", true, false,
         [](Options& o, std::string_view v) { o.fleetSize = static_cast<size_t>(parseDecimal(v, MAX_FLEET_SIZE)); }},
        {"--ca", true, false, [](Options& o, std::string_view v) { o.pckIssuer = lookUp(PCK_ISSUERS, v); }},
        {"--fmspc", true, false, [](Options& o, std::string_view v) { o.platform.fmspc = parseHexBytes(v, 12); }},
        {"--pce-id", true, false, [](Options& o, std::string_view v) { o.platform.pceId = parseHexBytes(v, 4); }},
        {"--tcb-components", true, false,
         [](Options& o, std::string_view v) { o.platform.componentSvns = parseComponentList(v); }},
        {"--pce-svn", true, false,
         [](Options& o, std::string_view v) { o.platform.pceSvn = static_cast<int64_t>(parseDecimal(v, 65535)); }},
        {"--ppid", true, false, [](Options& o, std::string_view v) { o.platform.ppid = parseHexBytes(v, 32); }},
        {"--cpu-svn", true, false, [](Options& o, std::string_view v) { o.platform.cpuSvn = parseHexBytes(v, 32); }},
        {"--tcb-status", true, false,
         [](Options& o, std::string_view v) { o.tcbStatus = nonEmpty(v, "a status text"); }},
        {"--tcb-level", true, true, [](Options& o, std::string_view v) { o.tcbLevels.push_back(parseTcbLevel(v)); }},
        {"--qe-isvsvn", true, false,
         [](Options& o, std::string_view v) { o.qeIsvSvn = static_cast<uint16_t>(parseDecimal(v, 65535)); }},
        {"--revoke", true, true, [](Options& o, std::string_view v) { o.revocations.insert(lookUp(REVOCATIONS, v)); }},
        {"--not-after", true, true,
         [](Options& o, std::string_view v) {
             const auto assignment = splitAssignment(v, "ROLE=DATE");
             setDate(o.notAfter, assignment, lookUp(CERTIFICATE_ROLES, assignment.first));
         }},
        {"--crl-next-update", true, true,
         [](Options& o, std::string_view v) {
             const auto assignment = splitAssignment(v, "root=DATE or pck=DATE");
             setDate(o.crlNextUpdate, assignment, lookUp(CRL_ROLES, assignment.first));
         }},
        {"--tcb-info-next-update", true, false,
         [](Options& o, std::string_view v) { o.tcbInfoNextUpdate = parseUtcDate(v); }},
        {"--qe-identity-next-update", true, false,
         [](Options& o, std::string_view v) { o.qeIdentityNextUpdate = parseUtcDate(v); }},
        {"--broken-signature", true, true,
         [](Options& o, std::string_view v) { o.brokenSignatures.insert(lookUp(SIGNED_ITEMS, v)); }},
        {"--root-ca", true, false, [](Options& o, std::string_view v) { o.rootCaFile = nonEmpty(v, "a PEM file"); }},
        {"--root-key", true, false, [](Options& o, std::string_view v) { o.rootKeyFile = nonEmpty(v, "a PEM file"); }},
        {"--like-build", true, false,
         [](Options& o, std::string_view v) { o.likeBuild = nonEmpty(v, "a build folder"); }},
    };
    return table;
}

size_t editDistance(std::string_view a, std::string_view b)
{
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) {
        row[j] = j;
    }
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

UsageError unknownOption(std::string_view name)
{
    std::string message = "unknown option '" + std::string(name) + "'";
    // Only names long enough that two edits do not turn them into a different word.
    for (const OptionEntry& option : optionTable()) {
        if (name.size() >= 5 && editDistance(name, option.name) <= 2) {
            return UsageError(message + " (did you mean '" + std::string(option.name) + "'?)");
        }
    }
    return UsageError(message);
}

void checkNotBefore(const UtcDate& date, int64_t earliest, const std::string& what)
{
    if (date.seconds < earliest) {
        throw UsageError(what + " " + date.text + " is before " + formatUtcDate(earliest) +
                         ", when the item starts to be valid");
    }
}

// The rules that tie options together, checked once every option is read.
void checkCombination(const Options& options)
{
    if (options.outFolder.empty()) {
        throw UsageError("missing --out DIR (the folder to write the set into)");
    }
    if (options.likeBuild && (options.rootCaFile || options.rootKeyFile)) {
        throw UsageError("--like-build cannot be combined with --root-ca or --root-key: it names the build's root");
    }
    if (options.rootCaFile.has_value() != options.rootKeyFile.has_value()) {
        throw UsageError("--root-ca and --root-key go together: give both or neither");
    }
    if (options.fleetSize && *options.fleetSize == 0) {
        throw UsageError("--fleet: a fleet has at least one platform");
    }
    if (options.rootCaFile && options.notAfter.contains(CertificateRole::Root)) {
        throw UsageError("--not-after root cannot be combined with --root-ca: the given root keeps its dates");
    }
    if (options.tcbStatus && !options.tcbLevels.empty()) {
        throw UsageError("--tcb-status cannot be combined with --tcb-level: give each level's status in --tcb-level");
    }
    for (size_t i = 0; i < options.tcbLevels.size(); ++i) {
        for (size_t j = 0; j < i; ++j) {
            const testpki::TcbLevelSpec& a = options.tcbLevels[i];
            const testpki::TcbLevelSpec& b = options.tcbLevels[j];
            if (a.components == b.components && a.pceSvn == b.pceSvn) {
                throw UsageError("--tcb-level: levels " + std::to_string(j + 1) + " and " + std::to_string(i + 1) +
                                 " have the same SVNs; each level needs its own");
            }
        }
    }
    for (const auto& [role, date] : options.notAfter) {
        checkNotBefore(date, testpki::DEFAULT_NOT_BEFORE, "--not-after");
    }
    for (const auto& [role, date] : options.crlNextUpdate) {
        checkNotBefore(date, testpki::DEFAULT_CRL_THIS_UPDATE, "--crl-next-update");
    }
    if (options.tcbInfoNextUpdate) {
        checkNotBefore(*options.tcbInfoNextUpdate, testpki::DEFAULT_DOCUMENT_ISSUE_DATE, "--tcb-info-next-update");
    }
    if (options.qeIdentityNextUpdate) {
        checkNotBefore(*options.qeIdentityNextUpdate, testpki::DEFAULT_DOCUMENT_ISSUE_DATE,
                       "--qe-identity-next-update");
    }
}

Options parseOrThrow(std::span<const std::string> arguments)
{
    Options options;
    std::set<std::string_view> seen;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--help" || argument == "-h") {
            Options help;
            help.help = true;
            return help;
        }
        if (argument == "--version") {
            Options version;
            version.version = true;
            return version;
        }
        if (argument.size() >= 2 && argument[0] == '-' && argument[1] != '-') {
            throw UsageError("unknown option '" + argument + "'");
        }
        if (!argument.starts_with("--")) {
            throw UsageError("unexpected argument '" + argument + "' (options start with --)");
        }
        const size_t equals = argument.find('=');
        const std::string_view name = std::string_view(argument).substr(0, equals);
        const auto option = std::find_if(optionTable().begin(), optionTable().end(),
                                         [name](const OptionEntry& entry) { return entry.name == name; });
        if (option == optionTable().end()) {
            throw unknownOption(name);
        }
        if (!option->repeatable && !seen.insert(option->name).second) {
            throw UsageError(std::string(name) + " given twice");
        }
        std::string_view value;
        if (!option->takesValue) {
            if (equals != std::string::npos) {
                throw UsageError(std::string(name) + " takes no value");
            }
        } else if (equals != std::string::npos) {
            value = std::string_view(argument).substr(equals + 1);
        } else if (i + 1 < arguments.size() && !arguments[i + 1].starts_with("--")) {
            value = arguments[++i];
        } else {
            throw UsageError(std::string(name) + " needs a value (see --help)");
        }
        try {
            option->apply(options, value);
        } catch (const UsageError& error) {
            throw UsageError(std::string(name) + ": " + error.what());
        }
    }
    checkCombination(options);
    if (options.likeBuild) {
        options.rootCaFile = buildSampleRootCa(*options.likeBuild);
        options.rootKeyFile = buildSampleRootKey(*options.likeBuild);
    }
    return options;
}

} // namespace

ParsedOptions parseOptions(std::span<const std::string> arguments)
{
    try {
        return parseOrThrow(arguments);
    } catch (const UsageError& error) {
        return error;
    }
}

std::filesystem::path buildSampleRootCa(const std::filesystem::path& buildDir)
{
    return buildDir / "sample" / "trusted_root_ca.pem";
}

std::filesystem::path buildSampleRootKey(const std::filesystem::path& buildDir)
{
    return buildDir / "sample" / "keys" / "root_ca.key.pem";
}

std::vector<std::string_view> optionNames()
{
    std::vector<std::string_view> names = {"--help"};
    for (const OptionEntry& option : optionTable()) {
        names.push_back(option.name);
    }
    return names;
}

} // namespace movra::zuv::tools
