/*
 * Turns zuv-verifyd's arguments into a ServiceOptions, or into the exit code when there is nothing
 * to serve. Numeric limits are bound straight to the options' fields, while texts that need
 * converting or may be absent go into local strings first. Defaults are set before the options are
 * declared, the parser then checks each value on its own, and the rules it cannot express (number
 * of keys, Redis URL, listening address) are checked right after it in the same try block. Only
 * when all of that has passed are the local strings copied into the optional fields, where unset
 * means not given.
 */
#include "ServiceOptions.h"

#include "CommandLineApp.h"
#include "UpkeepOptions.h"
#include "zuv/QuoteVerification.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <thread>

namespace movra::zuv::verifyd {

namespace {

// The codes 0, 1 and 3 repeat EXIT_SERVED, EXIT_STARTUP and EXIT_USAGE, and the variables repeat
// the envname() calls below; a change to either has to be made here as well.
constexpr const char* FOOTER = R"(Exit status:
  0  stopped by SIGTERM or SIGINT once the requests in flight were answered
  1  the store (not there or unreadable, without --collateral-service), the enclave image, its trust
     anchor (with --collateral-service), the policy, a key or the listening address could not be used
  3  a command-line error
Environment (an option given on the command line wins):
  ZUV_STORE    the collateral store, for --store
  ZUV_ENCLAVE  the enclave image, for --enclave
  ZUV_POLICY   the policy file, for --policy
  ZUV_WORKERS  the number of workers, for --workers)";

// The service's own variable; the others are those every tool reads.
constexpr const char* WORKERS_VARIABLE = "ZUV_WORKERS";

// HOST:PORT, the port 0 to 65535 (0: any free port).
bool parseListen(const std::string& text, ServiceOptions& options)
{
    // The last colon separates the port, so an IPv6 host keeps its own colons: "[::1]:8399" splits
    // into "[::1]" and "8399". A text without a colon, with nothing before it (":80") or nothing
    // after it ("host:") is refused.
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) {
        return false;
    }
    unsigned port = 0;
    const char* first = text.data() + colon + 1;
    const char* last = text.data() + text.size();
    const auto [end, error] = std::from_chars(first, last, port);
    // The number has to reach the end of the text, so "80x" fails. It is read as unsigned and
    // compared with 65535 before the cast below, because 65536 would otherwise wrap to port 0,
    // which means any free port. Nothing has been written to options up to here, so a refused text
    // leaves them as they were.
    if (error != std::errc{} || end != last || port > 65535) {
        return false;
    }
    options.host = text.substr(0, colon);
    // The brackets only mark where an IPv6 address ends and are not part of it: "[::1]" is stored
    // as "::1". An empty pair "[]" is left as it is.
    if (options.host.size() > 2 && options.host.front() == '[' && options.host.back() == ']') {
        options.host = options.host.substr(1, options.host.size() - 2);
    }
    options.port = static_cast<unsigned short>(port);
    return true;
}

// The signed results' options: the keys, the results' lifetime and claim names.
void addResultOptions(CLI::App& app, std::vector<std::string>& signingKeys, ServiceOptions& options,
                      std::string& earProfile)
{
    // A vector option would otherwise go on taking the arguments that follow it; with
    // allow_extra_args(false) each --signing-key takes one file and a further key needs the option
    // again. The order given is kept, which matters because the first key signs.
    app.add_option("--signing-key", signingKeys,
                   "P-256 key of the signed results; repeatable, up to " + std::to_string(MAX_SIGNING_KEYS) +
                       ": the first,\na private key, signs; all are published at /.well-known/jwks.json\n"
                       "(the others may be public keys)")
        ->type_name("KEY.pem")
        ->allow_extra_args(false)
        ->check(CLI::ExistingFile);
    app.add_option("--result-lifetime", options.resultLifetimeSeconds,
                   "Seconds a signed result is valid for: its exp is its iat plus this")
        ->type_name("SECONDS")
        ->capture_default_str()
        ->check(CLI::Range(int64_t{1}, appraisal::MAX_EAR_LIFETIME_SECONDS));
    app.add_option("--ear-profile", earProfile,
                   "The signed result's claim names: current (ear_status, ...), or\n"
                   "veraison (the earlier ear.status, ... that released EAR libraries read)")
        ->type_name("PROFILE")
        ->capture_default_str()
        ->check(CLI::IsMember(
            {std::string(appraisal::EAR_PROFILE_NAMES[0]), std::string(appraisal::EAR_PROFILE_NAMES[1])}));
}

} // namespace

std::variant<ServiceOptions, int> parseServiceOptions(std::span<const std::string> arguments, std::ostream& out,
                                                      std::ostream& err)
{
    // Fields bound to an option below show their present value in the help through
    // capture_default_str(), so a computed default has to be in place before its option is added.
    ServiceOptions options;
    // Reading, routing and writing take a small share of a request: one I/O thread for every eight
    // workers keeps them from competing with the workers for the cores.
    options.workers = std::max(1u, std::thread::hardware_concurrency());
    // Rounds up: 1 to 8 workers give one thread, 9 give two. The figure follows the machine's core
    // count (at least 1, as hardware_concurrency() may return 0) and is not worked out again when
    // --workers gives another number.
    options.threads = (options.workers + 7) / 8;
    std::string listen = "127.0.0.1:8399";
    // For the strings without a default, empty stands for not given; the code after the parse
    // relies on it to leave the matching optional unset.
    std::string store;
    std::string enclave;
    std::string policy;
    std::vector<std::string> signingKeys;
    std::string earProfile(appraisal::EAR_PROFILE_NAMES[0]);
    std::string tlsCert;
    std::string tlsKey;
    std::string policyDir;
    std::string sessions;

    CLI::App app("Verifies quotes over HTTP with the verification enclave and a collateral store.", "zuv-verifyd");
    app.set_version_flag("--version", std::string("zuv-verifyd ") + zuvAttestationGetVersion());
    app.footer(FOOTER);
    app.add_option("--listen", listen, "Address to listen on, HOST:PORT (port 0: any free port)")
        ->type_name("HOST:PORT")
        ->capture_default_str();
    // A value from the environment variable satisfies required() too, so the option may be missing
    // from the command line when the variable is set.
    app.add_option("--store", store, "The collateral store")
        ->type_name("STORE")
        ->envname(tools::STORE_VARIABLE)
        ->required();
    app.add_option("--enclave", enclave, "The verification enclave image")
        ->type_name("IMAGE")
        ->envname(tools::ENCLAVE_VARIABLE);
    app.add_option(
           "--policy", policy,
           "The relying party's appraisal policy, a policy file;\na request's policy can only add conditions to it")
        ->type_name("FILE")
        ->envname(tools::POLICY_VARIABLE)
        ->check(CLI::ExistingFile);
    addResultOptions(app, signingKeys, options, earProfile);
    app.add_option("--policy-dir", policyDir,
                   "Named policies: every NAME.json in DIR, chosen by a request's\nor a session's policyId")
        ->type_name("DIR")
        ->check(CLI::ExistingDirectory);
    app.add_option("--sessions", sessions,
                   "Keep the challenge-response sessions in Redis, shared by replicas\n(default: in this process)")
        ->type_name("redis://HOST:PORT[/DB]");
    app.add_option("--session-lifetime", options.sessionLifetimeSeconds,
                   "Seconds a session waits for its evidence and then keeps its result")
        ->capture_default_str()
        ->check(CLI::Range(5u, 3600u));
    app.add_option("--max-sessions", options.maxSessions,
                   "Sessions held in this process at once; more get 503 (not with --sessions)")
        ->capture_default_str()
        ->check(CLI::Range(size_t{1}, size_t{1000000}));
    app.add_option("--threads", options.threads, "Threads that read, route and write requests")
        ->capture_default_str()
        ->check(CLI::Range(1u, 1024u));
    app.add_option(
           "--workers", options.workers,
           "Threads that verify (verify and FMSPC requests); the requests\nbeyond them wait, up to --max-in-flight")
        ->capture_default_str()
        ->envname(WORKERS_VARIABLE)
        ->check(CLI::Range(1u, 1024u));
    auto* cert = app.add_option("--tls-cert", tlsCert, "Serve HTTPS with this certificate chain (PEM)")
                     ->type_name("FILE")
                     ->check(CLI::ExistingFile);
    auto* key = app.add_option("--tls-key", tlsKey, "The private key of --tls-cert (PEM)")
                    ->type_name("FILE")
                    ->check(CLI::ExistingFile);
    // Each of the pair requires the other, so after a successful parse a certificate implies a key
    // and one test is enough for both.
    cert->needs(key);
    key->needs(cert);
    app.add_option("--max-body", options.maxBody, "Largest request body, bytes")
        ->capture_default_str()
        ->check(CLI::Range(size_t{1}, size_t{1} << 30));
    app.add_option("--max-connections", options.maxConnections, "Connections served at once")
        ->capture_default_str()
        ->check(CLI::Range(1u, 100000u));
    app.add_option("--max-in-flight", options.maxInFlight,
                   "Verify and FMSPC requests at once, header to answer; more get 503")
        ->capture_default_str()
        ->check(CLI::Range(1u, 100000u));
    app.add_option("--fmspc-cache-entries", options.fmspcCacheEntries,
                   "PCK chains whose FMSPC and CA type are kept (0: ask the enclave for every quote)")
        ->capture_default_str()
        ->check(CLI::Range(size_t{0}, size_t{1} << 24));
    // The flag switches the cache off while the option field says that it is on, so it is read
    // into a local and negated after the parse.
    bool noVerifyCache = false;
    app.add_flag(
        "--no-verify-cache", noVerifyCache,
        "Every verify call decodes and checks all its collateral anew (the enclave keeps nothing across calls)");
    app.add_option("--read-timeout", options.readTimeoutSeconds, "Seconds to receive a whole request")
        ->capture_default_str()
        ->check(CLI::Range(1u, 3600u));
    app.add_option("--write-timeout", options.writeTimeoutSeconds, "Seconds to send a whole response")
        ->capture_default_str()
        ->check(CLI::Range(1u, 3600u));
    app.add_option("--idle-timeout", options.idleTimeoutSeconds, "Seconds a kept-alive connection may wait")
        ->capture_default_str()
        ->check(CLI::Range(1u, 3600u));
    app.add_option("--drain-timeout", options.drainTimeoutSeconds,
                   "Seconds to finish the requests in flight after SIGTERM")
        ->capture_default_str()
        ->check(CLI::Range(1u, 3600u));

    addUpkeepOptions(app, options.upkeep);

    tools::addVerbosityFlags(app, "No log line for the requests answered below 500 (5xx are still logged)",
                             "A line with the settings in use at start-up (paths and limits, never a key)");

    try {
        // CLI11's parse of a vector takes the arguments last first, since it consumes them from
        // the back. They are expected without the program's name.
        std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
        app.parse(reversed);
        // Validators look at one value at a time, so the number of keys is checked here: 16 pass,
        // 17 are refused. The checks from here on throw the parser's own error type, which sends
        // them through the same handler as any other command-line error.
        if (signingKeys.size() > MAX_SIGNING_KEYS) {
            throw CLI::ValidationError("--signing-key", "at most " + std::to_string(MAX_SIGNING_KEYS) + " keys, got " +
                                                            std::to_string(signingKeys.size()));
        }
        if (!sessions.empty()) {
            // The parsed address goes directly into options.redis; it stays unset when --sessions
            // is not given, which means that sessions are kept in this process.
            options.redis = parseRedisUrl(sessions);
            if (!options.redis) {
                throw CLI::ValidationError("--sessions", "expected redis://HOST:PORT[/DB] with a database from 0 "
                                                         "to 15, got '" +
                                                             sessions + "'");
            }
            // With --sessions a missing key is a usage error at start-up. Without it the service
            // may start keyless, and session requests are then answered 503 by
            // handleSessionRequest.
            if (signingKeys.empty()) {
                throw CLI::ValidationError("--sessions", "sessions answer with signed results: give --signing-key");
            }
        }
        // The default address passes through here as well, so host and port are always set from
        // the text in listen.
        if (!parseListen(listen, options)) {
            throw CLI::ValidationError("--listen",
                                       "expected HOST:PORT with a port from 0 to 65535, got '" + listen + "'");
        }
    } catch (const CLI::CallForHelp& help) {
        // Help and version requests arrive as exceptions derived from ParseError, so they have to
        // be caught before it; otherwise they would be reported as usage errors. Their text goes
        // to out and the code returned means success.
        return app.exit(help, out, err);
    } catch (const CLI::CallForVersion& version) {
        return app.exit(version, out, err);
    } catch (const CLI::ParseError& error) {
        // An unknown option is named in preference to the parser's own message, which may be about
        // something else that failed first, such as a missing required option. Either way the
        // error is a single JSON line on err, in the form of the service's log.
        const auto unknown = tools::firstUnknownOption(app, arguments);
        RequestLog(err).error((unknown ? "unknown option '" + unknown->name + "'" : std::string(error.what())) +
                              "; try 'zuv-verifyd --help' for the options");
        return EXIT_USAGE;
    }
    options.store = store;
    options.verifyCache = !noVerifyCache;
    // Normal changes nothing, as it is already the field's default.
    switch (tools::verbosityOf(app)) {
    case tools::Verbosity::Quiet:
        options.logDetail = LogDetail::Quiet;
        break;
    case tools::Verbosity::Verbose:
        options.logDetail = LogDetail::Verbose;
        break;
    case tools::Verbosity::Normal:
        break;
    }
    // An empty text must not become an empty path: the optional left unset is what selects the
    // image installed beside the program.
    if (!enclave.empty()) {
        options.enclaveImage = enclave;
    }
    if (!policy.empty()) {
        options.policyFile = policy;
    }
    options.signingKeys.assign(signingKeys.begin(), signingKeys.end());
    // Dereferenced without a test because the text is either the default or a value that the
    // IsMember check let through, and both come from EAR_PROFILE_NAMES. A name added to that check
    // must also be one that parseEarProfile knows.
    options.earProfile = *appraisal::parseEarProfile(earProfile);
    if (!policyDir.empty()) {
        options.policyDir = policyDir;
    }
    if (!tlsCert.empty()) {
        options.tlsCert = tlsCert;
        options.tlsKey = tlsKey;
    }
    return options;
}

} // namespace movra::zuv::verifyd
