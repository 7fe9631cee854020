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
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) {
        return false;
    }
    unsigned port = 0;
    const char* first = text.data() + colon + 1;
    const char* last = text.data() + text.size();
    const auto [end, error] = std::from_chars(first, last, port);
    if (error != std::errc{} || end != last || port > 65535) {
        return false;
    }
    options.host = text.substr(0, colon);
    if (options.host.size() > 2 && options.host.front() == '[' && options.host.back() == ']') {
        options.host = options.host.substr(1, options.host.size() - 2);
    }
    options.port = static_cast<unsigned short>(port);
    return true;
}

} // namespace

std::variant<ServiceOptions, int> parseServiceOptions(std::span<const std::string> arguments, std::ostream& out,
                                                      std::ostream& err)
{
    ServiceOptions options;
    // Reading, routing and writing take a small share of a request: one I/O thread for every eight
    // workers keeps them from competing with the workers for the cores.
    options.workers = std::max(1u, std::thread::hardware_concurrency());
    options.threads = (options.workers + 7) / 8;
    std::string listen = "127.0.0.1:8399";
    std::string store;
    std::string enclave;
    std::string policy;
    std::string signingKey;
    std::string tlsCert;
    std::string tlsKey;

    CLI::App app("Verifies quotes over HTTP with the verification enclave and a collateral store.", "zuv-verifyd");
    app.set_version_flag("--version", std::string("zuv-verifyd ") + zuvAttestationGetVersion());
    app.footer(FOOTER);
    app.add_option("--listen", listen, "Address to listen on, HOST:PORT (port 0: any free port)")
        ->type_name("HOST:PORT")
        ->capture_default_str();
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
    app.add_option("--signing-key", signingKey, "P-256 private key that signs attestation results")
        ->type_name("KEY.pem")
        ->check(CLI::ExistingFile);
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
        std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
        app.parse(reversed);
        if (!parseListen(listen, options)) {
            throw CLI::ValidationError("--listen",
                                       "expected HOST:PORT with a port from 0 to 65535, got '" + listen + "'");
        }
    } catch (const CLI::CallForHelp& help) {
        return app.exit(help, out, err);
    } catch (const CLI::CallForVersion& version) {
        return app.exit(version, out, err);
    } catch (const CLI::ParseError& error) {
        const auto unknown = tools::firstUnknownOption(app, arguments);
        err << "zuv-verifyd: " << (unknown ? "unknown option '" + unknown->name + "'" : std::string(error.what()))
            << "\nTry 'zuv-verifyd --help' for the options.\n";
        return EXIT_USAGE;
    }
    options.store = store;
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
    if (!enclave.empty()) {
        options.enclaveImage = enclave;
    }
    if (!policy.empty()) {
        options.policyFile = policy;
    }
    if (!signingKey.empty()) {
        options.signingKey = signingKey;
    }
    if (!tlsCert.empty()) {
        options.tlsCert = tlsCert;
        options.tlsKey = tlsKey;
    }
    return options;
}

} // namespace movra::zuv::verifyd
