/*
 * Reads the command line of the test PKI tool into Options, or into a UsageError that tells what
 * is wrong. One table describes the options: its rows carry the help texts and the functions that
 * read the values, and they also feed the spelling hints and the name list. CLI11 splits the
 * arguments; the rows are then applied in the order given, the combinations are checked, and only
 * after that are fields derived from other options. Inside, errors travel as exceptions that gain
 * context on the way out; parseOptions returns them as a value.
 */
#include "Options.h"

#include "CommandLineApp.h"
#include "TestPkiApp.h"

#include "testpki/CertificateBuilder.h"
#include "testpki/Collateral.h"
#include "testpki/CrlBuilder.h"
#include "testpki/TcbInfoBuilder.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <utility>

namespace movra::zuv::tools {

namespace {

// One word a user may give and the value it stands for. lookUp uses these tables both to match and
// to list the choices in its message, so a new row works in both at once; the help texts in
// optionTable spell the words out separately and have to be changed with it.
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

// Compares exactly, case included. The names passed over are collected on the way, so when nothing
// matches the list is complete and in table order: 'x' for PCK_ISSUERS gives "expected one of
// platform, processor, got 'x'".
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
    // Both parts are views into text, which must outlive them. "pck=" gives an empty second part,
    // left for the value's reader to refuse, and a further '=' stays in the second part.
    return {text.substr(0, equals), text.substr(equals + 1)};
}

std::string nonEmpty(std::string_view text, std::string_view what)
{
    // For values taken as free text, where no other reader would notice that there is nothing in
    // them.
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
    // Without a first colon the second is set to npos too, so the one test below covers both. For
    // "5:11:UpToDate" first is 1 and second is 4, which gives "5", "11" and "UpToDate". Further
    // colons stay in the status.
    const size_t second = first == std::string_view::npos ? first : text.find(':', first + 1);
    if (second == std::string_view::npos) {
        throw UsageError("expected " + std::string(form) + ", got '" + std::string(text) + "'");
    }
    const std::string_view svns = text.substr(0, first);
    testpki::TcbLevelSpec level;
    try {
        // A single number without a comma is spread over all sixteen components; with a comma the
        // full list is required, so "1,2" is refused for having 2.
        if (svns.find(',') == std::string_view::npos) {
            level.components.fill(static_cast<uint32_t>(parseDecimal(svns, 255)));
        } else {
            const std::array<int64_t, 16> components = parseComponentList(svns);
            std::transform(components.begin(), components.end(), level.components.begin(),
                           [](int64_t svn) { return static_cast<uint32_t>(svn); });
        }
    } catch (const UsageError& error) {
        // Each layer puts its own place in front of the message, and readValues adds the option:
        // "--tcb-level: SVNS: component 3: expected ...".
        throw UsageError(std::string("SVNS: ") + error.what());
    }
    try {
        level.pceSvn = static_cast<uint32_t>(parseDecimal(text.substr(first + 1, second - first - 1), 65535));
    } catch (const UsageError& error) {
        throw UsageError(std::string("PCE SVN: ") + error.what());
    }
    level.status = nonEmpty(text.substr(second + 1), "a status text after the second ':'");
    // The option's form has no field for a date, so the levels read here all carry this one.
    level.tcbDate = "2024-06-01T00:00:00Z";
    return level;
}

template <typename Role>
void setDate(std::map<Role, UtcDate>& dates, std::pair<std::string_view, std::string_view> assignment, Role role)
{
    // emplace leaves an existing entry alone and reports false, which is how a role given twice is
    // found. The options that use this are repeatable, so readValues does not notice the
    // repetition itself. The date is parsed first, so a malformed date is told before a repeated
    // role.
    if (!dates.emplace(role, parseUtcDate(assignment.second)).second) {
        throw UsageError("'" + std::string(assignment.first) + "' given twice");
    }
}

// One option as the parser and the help see it. Adding a row is enough for readValues,
// optionDescriptions, optionNames and the spelling hints to take it into account; rules that
// involve other options belong in checkCombination.
struct OptionEntry {
    // Must be the option's longest name with its dashes, as optionName returns it: readValues
    // passes over an option for which it finds no row.
    std::string_view name;
    std::string typeName; // empty for a flag
    std::string group;
    std::string help;
    // When false, readValues refuses a second occurrence. When true, apply decides what a
    // repetition means: --tcb-level appends, --revoke inserts into a set where a duplicate changes
    // nothing, and --not-after refuses a role it already has.
    bool repeatable;
    // Reads the value text into the Options being built; a flag ignores the text. It may throw
    // UsageError without naming the option, since readValues puts the name in front.
    std::function<void(Options&, std::string_view)> apply;
};

// Writes the form that parseComponentList reads, so the default shown in the help can be typed
// back as a value.
std::string componentList(const std::array<int64_t, 16>& components)
{
    std::string text;
    for (const int64_t svn : components) {
        text += (text.empty() ? "" : ",") + std::to_string(svn);
    }
    return text;
}

// The group of the options that set the attested enclave's fields of the quote.
const std::string ATTESTED_ENCLAVE = "Attested enclave (written into the quote's report body)";

// The table is built on the first call and lives until the program ends, so references to its rows
// stay valid. It copies ATTESTED_ENCLAVE, so the first call must not come from the initialiser of
// a static object in another source file, which may run before that string exists.
const std::vector<OptionEntry>& optionTable()
{
    // A default platform supplies the values quoted in the help texts, so that these follow a
    // change of the defaults. Both statics above the table must stay there, since its rows are
    // made from them.
    static const testpki::PlatformFields platform;
    static const std::string documentNextUpdate = formatUtcDate(testpki::DEFAULT_DOCUMENT_NEXT_UPDATE);
    // The order of the rows is the order of optionDescriptions and optionNames, and it also
    // decides which name unknownOption suggests when several are close.
    static const std::vector<OptionEntry> table = {
        {"--out", "DIR", "Output", "the folder to write (made when missing)", false,
         [](Options& o, std::string_view v) { o.outFolder = nonEmpty(v, "a folder"); }},
        {"--force", "", "Output",
         "write into DIR even when it is not empty, replacing the set's files\n(default: refuse a non-empty DIR)",
         false, [](Options& o, std::string_view) { o.force = true; }},
        {"--fleet", "N", "Output",
         "write a sample fleet instead of one set: N platforms (1 to 4096) with\n"
         "distinct FMSPCs, alternately under the platform and the processor CA,\n"
         "a quote for each in DIR/platform-K/quote.bin and their collateral as\n"
         "a served tree in DIR/service/ (the layout of a collateral store);\n"
         "--fmspc and --ca are then set per platform (default: one set)",
         false,
         [](Options& o, std::string_view v) { o.fleetSize = static_cast<size_t>(parseDecimal(v, MAX_FLEET_SIZE)); }},
        {"--ca", "platform|processor", "Certificates", "the CA that issues the PCK certificate (default: platform)",
         false, [](Options& o, std::string_view v) { o.pckIssuer = lookUp(PCK_ISSUERS, v); }},
        {"--root-ca", "CERT.pem", "Certificates", "build everything under this root CA certificate ...", false,
         [](Options& o, std::string_view v) { o.rootCaFile = nonEmpty(v, "a PEM file"); }},
        {"--root-key", "KEY.pem", "Certificates",
         "... signing with its private key; both or neither\n(default: a new root CA)", false,
         [](Options& o, std::string_view v) { o.rootKeyFile = nonEmpty(v, "a PEM file"); }},
        {"--like-build", "BUILD_DIR", "Certificates",
         "build under BUILD_DIR's sample root and key (BUILD_DIR/sample/\n"
         "trusted_root_ca.pem and keys/root_ca.key.pem), so that the set\n"
         "verifies with that build's enclave image; not with --root-ca",
         false, [](Options& o, std::string_view v) { o.likeBuild = nonEmpty(v, "a build folder"); }},
        {"--not-after", "ROLE=DATE", "Certificates",
         "notAfter of one certificate; ROLE is root, platform-ca,\n"
         "processor-ca, tcb-signing or pck; repeatable\n(default: " +
             formatUtcDate(testpki::DEFAULT_NOT_AFTER) + ", notBefore " + formatUtcDate(testpki::DEFAULT_NOT_BEFORE) +
             ")",
         true,
         [](Options& o, std::string_view v) {
             const auto assignment = splitAssignment(v, "ROLE=DATE");
             // The role is looked up before setDate parses the date, so for "rot=tomorrow" the
             // message is about the role.
             setDate(o.notAfter, assignment, lookUp(CERTIFICATE_ROLES, assignment.first));
         }},
        {"--revoke", "WHAT", "Certificates",
         "list a certificate in its CRL; WHAT is pck (PCK CRL), intermediate\n"
         "or tcb-signing (root CA CRL); repeatable (default: none revoked)",
         true, [](Options& o, std::string_view v) { o.revocations.insert(lookUp(REVOCATIONS, v)); }},
        {"--fmspc", "HEX12", "Platform (written into the PCK certificate's platform extension)",
         "FMSPC, 12 hex digits (default: " + upperHex(platform.fmspc) + ")", false,
         [](Options& o, std::string_view v) { o.platform.fmspc = parseHexBytes(v, 12); }},
        {"--pce-id", "HEX4", "Platform (written into the PCK certificate's platform extension)",
         "PCE ID, 4 hex digits (default: " + upperHex(platform.pceId) + ")", false,
         [](Options& o, std::string_view v) { o.platform.pceId = parseHexBytes(v, 4); }},
        {"--tcb-components", "N,...", "Platform (written into the PCK certificate's platform extension)",
         "the 16 TCB component SVNs, 0 to 255 each\n(default: " + componentList(platform.componentSvns) + ")", false,
         [](Options& o, std::string_view v) { o.platform.componentSvns = parseComponentList(v); }},
        {"--pce-svn", "N", "Platform (written into the PCK certificate's platform extension)",
         "PCE SVN, 0 to 65535 (default: " + std::to_string(platform.pceSvn) + ")", false,
         [](Options& o, std::string_view v) { o.platform.pceSvn = static_cast<int64_t>(parseDecimal(v, 65535)); }},
        {"--ppid", "HEX32", "Platform (written into the PCK certificate's platform extension)",
         "PPID, 32 hex digits (default: " + upperHex(platform.ppid) + ")", false,
         [](Options& o, std::string_view v) { o.platform.ppid = parseHexBytes(v, 32); }},
        {"--cpu-svn", "HEX32", "Platform (written into the PCK certificate's platform extension)",
         "CPU SVN, 32 hex digits, also written into both reports of the quote\n(default: " + upperHex(platform.cpuSvn) +
             ")",
         false, [](Options& o, std::string_view v) { o.platform.cpuSvn = parseHexBytes(v, 32); }},
        {"--tcb-status", "STATUS", "TCB information",
         "status of the level the platform matches: UpToDate, OutOfDate,\n"
         "ConfigurationNeeded, OutOfDateConfigurationNeeded, Revoked or any\n"
         "other text (default: UpToDate; a second level, all SVNs 0,\nis OutOfDate)",
         false, [](Options& o, std::string_view v) { o.tcbStatus = nonEmpty(v, "a status text"); }},
        {"--tcb-level", "SVNS:PCESVN:STATUS", "TCB information",
         "replaces the default levels; SVNS is 16 comma-separated SVNs or\n"
         "one SVN for all 16; repeatable, one per level (default: the two\n"
         "levels above; not with --tcb-status)",
         true, [](Options& o, std::string_view v) { o.tcbLevels.push_back(parseTcbLevel(v)); }},
        {"--tcb-info-next-update", "DATE", "TCB information",
         "nextUpdate of the TCB information\n(default: " + documentNextUpdate + ", issued " +
             formatUtcDate(testpki::DEFAULT_DOCUMENT_ISSUE_DATE) + ")",
         false, [](Options& o, std::string_view v) { o.tcbInfoNextUpdate = parseUtcDate(v); }},
        {"--tcb-evaluation-number", "N", "TCB information",
         "tcbEvaluationDataNumber of the TCB information, 0 to 4294967295;\n"
         "a store takes TCB information with a higher number in place of\nits own (default: " +
             std::to_string(testpki::TcbInfoBuilder().tcbEvaluationDataNumber) + ")",
         false,
         [](Options& o, std::string_view v) {
             // The limit passed to parseDecimal is the largest value of the target type, so the
             // narrowing cast loses nothing; the other numeric options rely on the same pairing of
             // limit and cast.
             o.tcbEvaluationDataNumber = static_cast<uint32_t>(parseDecimal(v, 4294967295u));
         }},
        {"--qe-isvsvn", "N", "QE identity and quote",
         "ISV SVN of the QE report, 0 to 65535 (default: " + std::to_string(DEFAULT_QE_ISV_SVN) +
             "; the QE identity\nrates ISV SVN 6 and above UpToDate, 4 and 5 OutOfDate)",
         false, [](Options& o, std::string_view v) { o.qeIsvSvn = static_cast<uint16_t>(parseDecimal(v, 65535)); }},
        {"--qe-identity-next-update", "DATE", "QE identity and quote",
         "nextUpdate of the QE identity (default: " + documentNextUpdate + ")", false,
         [](Options& o, std::string_view v) { o.qeIdentityNextUpdate = parseUtcDate(v); }},
        {"--report-data", "HEX128", ATTESTED_ENCLAVE,
         "report data of the attested enclave, 128 hex digits\n(default: zeros; not with --bind-nonce)", false,
         [](Options& o, std::string_view v) { o.enclave.reportData = parseHexBytes(v, 128); }},
        {"--bind-nonce", "BASE64", ATTESTED_ENCLAVE,
         "answer a challenge: the report data is SHA-256 of the nonce's\n"
         "bytes (1 to " +
             std::to_string(MAX_BOUND_NONCE_SIZE) +
             ", base64 or base64url, '=' optional), then the\n"
             "32 bytes of --report-data-tail (default: no nonce bound)",
         false, [](Options& o, std::string_view v) { o.boundNonce = parseBase64Bytes(v, MAX_BOUND_NONCE_SIZE); }},
        {"--report-data-tail", "HEX64", ATTESTED_ENCLAVE,
         "the last 32 bytes of the report data with --bind-nonce, for\n"
         "example a key's SHA-256 (default: zeros)",
         false, [](Options& o, std::string_view v) { o.reportDataTail = parseHexBytes(v, 64); }},
        {"--mrenclave", "HEX64", ATTESTED_ENCLAVE, "MRENCLAVE, 64 hex digits (default: zeros)", false,
         [](Options& o, std::string_view v) { o.enclave.mrEnclave = parseHexBytes(v, 64); }},
        {"--mrsigner", "HEX64", ATTESTED_ENCLAVE, "MRSIGNER, 64 hex digits (default: zeros)", false,
         [](Options& o, std::string_view v) { o.enclave.mrSigner = parseHexBytes(v, 64); }},
        {"--isv-prod-id", "N", ATTESTED_ENCLAVE, "ISV product ID, 0 to 65535 (default: 0)", false,
         [](Options& o, std::string_view v) {
             o.enclave.isvProdId = static_cast<uint16_t>(parseDecimal(v, UINT16_MAX));
         }},
        {"--isv-svn", "N", ATTESTED_ENCLAVE,
         "ISV SVN, 0 to 65535 (default: " + std::to_string(testpki::DEFAULT_ENCLAVE_ISV_SVN) + ")", false,
         [](Options& o, std::string_view v) { o.enclave.isvSvn = static_cast<uint16_t>(parseDecimal(v, UINT16_MAX)); }},
        {"--attributes", "HEX32", ATTESTED_ENCLAVE,
         "attributes, 32 hex digits in the quote's byte order\n(default: zeros)", false,
         [](Options& o, std::string_view v) { o.enclave.attributes = parseHexBytes(v, 32); }},
        {"--misc-select", "HEX8", ATTESTED_ENCLAVE,
         "MISCSELECT, the 32-bit value in 8 hex digits, most significant\n"
         "first as zuv-verify shows it (default: 00000000)",
         false,
         [](Options& o, std::string_view v) {
             uint32_t value = 0;
             // The first byte ends up as the most significant: "01020304" becomes 0x01020304. This
             // differs from --attributes, whose bytes are kept in the order given.
             for (const uint8_t byte : parseHexBytes(v, 8)) {
                 value = value << 8 | byte;
             }
             o.enclave.miscSelect = value;
         }},
        {"--crl-next-update", "root=DATE|pck=DATE", "CRLs",
         "nextUpdate of the root CA CRL or the PCK CRL; repeatable\n(default: " +
             formatUtcDate(testpki::DEFAULT_CRL_NEXT_UPDATE) + ", thisUpdate " +
             formatUtcDate(testpki::DEFAULT_CRL_THIS_UPDATE) + ")",
         true,
         [](Options& o, std::string_view v) {
             const auto assignment = splitAssignment(v, "root=DATE or pck=DATE");
             setDate(o.crlNextUpdate, assignment, lookUp(CRL_ROLES, assignment.first));
         }},
        {"--broken-signature", "ITEM", "Faults",
         "give ITEM a well-formed signature that does not verify; ITEM is\n"
         "quote, qe-report, tcb-info, qe-identity, root-crl or pck-crl;\n"
         "repeatable (default: every signature valid)",
         true, [](Options& o, std::string_view v) { o.brokenSignatures.insert(lookUp(SIGNED_ITEMS, v)); }},
    };
    return table;
}

// Counts the single-letter insertions, deletions and replacements that turn a into b. One row of
// the usual table is enough: before round i, row[j] is the distance from the first i - 1 letters
// of a to the first j letters of b. Two swapped neighbours cost 2, so "--otu" is 2 away from
// "--out".
size_t editDistance(std::string_view a, std::string_view b)
{
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) {
        // From an empty a, the first j letters of b take j insertions.
        row[j] = j;
    }
    for (size_t i = 1; i <= a.size(); ++i) {
        // Keeps the previous round's value for j - 1, which the loop has overwritten by the time
        // the replacement case needs it.
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t above = row[j];
            // The three cases are dropping a letter of a, adding a letter of b, and replacing one
            // letter by the other, which is free when they are equal.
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
        // The first row within two edits is suggested, not the nearest one. Five characters is the
        // length of "--out", so "--otu" still gets a hint while "--cs" gets none.
        if (name.size() >= 5 && editDistance(name, option.name) <= 2) {
            return UsageError(message + " (did you mean '" + std::string(option.name) + "'?)");
        }
    }
    return UsageError(message);
}

void checkNotBefore(const UtcDate& date, int64_t earliest, const std::string& what)
{
    // A date equal to the start is accepted. The starts compared with are the fixed defaults,
    // since the table has no option that moves them.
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
    // Must be checked while rootCaFile and rootKeyFile hold only what the user gave: parseOrThrow
    // fills both from likeBuild afterwards, and a check made then would refuse every use of
    // --like-build.
    if (options.likeBuild && (options.rootCaFile || options.rootKeyFile)) {
        throw UsageError("--like-build cannot be combined with --root-ca or --root-key: it names the build's root");
    }
    // True when exactly one of the two was given.
    if (options.rootCaFile.has_value() != options.rootKeyFile.has_value()) {
        throw UsageError("--root-ca and --root-key go together: give both or neither");
    }
    // parseDecimal's range starts at 0, so zero gets as far as this and is refused here.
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
        // Compares each level with those before it, so the message names the earlier one first,
        // counting from 1 in the order given.
        for (size_t j = 0; j < i; ++j) {
            const testpki::TcbLevelSpec& a = options.tcbLevels[i];
            const testpki::TcbLevelSpec& b = options.tcbLevels[j];
            // The status is left out of the comparison: "5:11:UpToDate" and "5:11:Revoked"
            // collide, and so would the same level with its sixteen fives written out.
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
    if (options.boundNonce && options.enclave.reportData) {
        throw UsageError("--bind-nonce cannot be combined with --report-data: the nonce's digest is the report data");
    }
    if (options.reportDataTail && !options.boundNonce) {
        throw UsageError("--report-data-tail goes with --bind-nonce: it follows the nonce's digest");
    }
}

// The report data that binds a nonce: SHA-256 of its bytes, then the 32-byte tail (zeros when none).
testpki::Bytes nonceBindingReportData(const testpki::Bytes& nonce, const std::optional<testpki::Bytes>& tail)
{
    testpki::Bytes reportData = testpki::sha256(nonce);
    // The digest has 32 bytes, so doubling it gives the 64 bytes that --report-data takes as 128
    // digits, with zeros in the second half.
    reportData.resize(reportData.size() * 2, 0);
    if (tail) {
        // Overwrites the second half. The tail must not be longer than 32 bytes;
        // --report-data-tail reads exactly 64 digits and so gives 32.
        std::copy(tail->begin(), tail->end(), reportData.begin() + static_cast<std::ptrdiff_t>(reportData.size() / 2));
    }
    return reportData;
}

// The first argument the app did not take: an unknown option or a positional argument.
UsageError leftOver(const std::string& extra)
{
    // "--colour=red" is reported as '--colour', without its value. A lone "-" counts as a
    // positional argument.
    if (extra.size() >= 2 && extra[0] == '-') {
        return unknownOption(extra.substr(0, extra.find('=')));
    }
    return UsageError("unexpected argument '" + extra + "' (options start with --)");
}

// The values of the options in the order given, each read by its entry of the table.
Options readValues(const CLI::App& app)
{
    Options options;
    options.verbosity = verbosityOf(app);
    std::set<std::string> seen;
    // Going in the order given means that the first faulty argument is the one reported; values
    // from the environment come last.
    for (const GivenValue& given : givenValues(app)) {
        const std::string name = optionName(*given.option);
        const auto option = std::find_if(optionTable().begin(), optionTable().end(),
                                         [&](const OptionEntry& entry) { return entry.name == name; });
        if (option == optionTable().end()) {
            continue; // --quiet, --verbose, --help
        }
        // Only names of options that may not be repeated enter seen, because the test stops early
        // for the others.
        if (!option->repeatable && !seen.insert(name).second) {
            throw UsageError(name + " given twice");
        }
        // A value that starts with "--" is the next option, not a value.
        if (!option->typeName.empty() && given.value.starts_with("--")) {
            throw UsageError(name + " needs a value (see --help)");
        }
        try {
            option->apply(options, given.value);
        } catch (const UsageError& error) {
            // The readers do not know which option they serve, so the name is added here, in the
            // one place they are all called from.
            throw UsageError(name + ": " + error.what());
        }
    }
    return options;
}

Options parseOrThrow(std::span<const std::string> arguments)
{
    TestPkiApp made = makeTestPkiApp();
    try {
        // CLI11 takes the arguments of this overload from the back of the vector, so they have to
        // be handed over in reverse.
        std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
        made.app->parse(reversed);
    } catch (const CLI::CallForHelp&) {
        readValues(*made.app); // a value given before --help that cannot be used is told first
        // A fresh value with only the help fields set: checkCombination is skipped, so --help
        // works without --out. The caller must look at help before it uses other fields.
        Options help;
        help.help = true;
        help.helpText = made.app->help();
        return help;
    } catch (const CLI::ParseError& error) {
        // Both wordings are appended directly to the option's name, hence the leading spaces.
        throw UsageError(describeParseError(error, {" needs a value (see --help)", " takes no value"}));
    }
    // Answered before leftover arguments and values are looked at, so apart from errors raised by
    // the parse itself nothing else on the line matters.
    if (made.app->count("--version") > 0) {
        Options version;
        version.version = true;
        return version;
    }
    // Told before values are read and combinations checked, so a misspelt option is reported
    // rather than a bad value or the missing --out it may have caused. Only the first leftover is
    // named.
    if (const std::vector<std::string> extras = made.app->remaining(); !extras.empty()) {
        throw leftOver(extras.front());
    }
    Options options = readValues(*made.app);
    checkCombination(options);
    // Has to follow checkCombination, which refuses a nonce together with report data: filling
    // reportData earlier would look like the user had given both.
    if (options.boundNonce) {
        options.enclave.reportData = nonceBindingReportData(*options.boundNonce, options.reportDataTail);
    }
    // From here on a build's root is handled like one given with --root-ca and --root-key, so
    // users of Options need only those two fields.
    if (options.likeBuild) {
        options.rootCaFile = buildSampleRootCa(*options.likeBuild);
        options.rootKeyFile = buildSampleRootKey(*options.likeBuild);
    }
    return options;
}

} // namespace

ParsedOptions parseOptions(std::span<const std::string> arguments)
{
    // Only UsageError becomes a returned value; other exceptions, such as a failed allocation,
    // pass through to the caller.
    try {
        return parseOrThrow(arguments);
    } catch (const UsageError& error) {
        return error;
    }
}

std::filesystem::path buildSampleRootCa(const std::filesystem::path& buildDir)
{
    // The --like-build help text spells out this path and the key's path below, so the three must
    // be changed together.
    return buildDir / "sample" / "trusted_root_ca.pem";
}

std::filesystem::path buildSampleRootKey(const std::filesystem::path& buildDir)
{
    return buildDir / "sample" / "keys" / "root_ca.key.pem";
}

std::vector<OptionDescription> optionDescriptions()
{
    std::vector<OptionDescription> descriptions;
    for (const OptionEntry& option : optionTable()) {
        // Filled by position, so the order must follow OptionDescription. What stays behind,
        // repeatable and apply, matters only to readValues.
        descriptions.push_back({option.name, option.typeName, option.group, option.help});
    }
    return descriptions;
}

std::vector<std::string_view> optionNames()
{
    // The table has no row for --help, since readValues has nothing to read for it, so its name is
    // put in by hand.
    std::vector<std::string_view> names = {"--help"};
    for (const OptionEntry& option : optionTable()) {
        names.push_back(option.name);
    }
    return names;
}

} // namespace movra::zuv::tools
