// zuv-verifyd: verifies quotes over HTTP with the verification enclave and a collateral store
// (see --help and docs/service.md).
#include "HttpServer.h"
#include "NamedPolicies.h"
#include "PublishedKeys.h"
#include "RedisSessionStore.h"
#include "RequestHandler.h"
#include "RequestLog.h"
#include "ServiceOptions.h"
#include "appraisal/ImageLocation.h"
#include "zuv/appraisal/Ear.hpp"
#include "zuv/host/Files.hpp"

#include <signal.h>

#include <exception>
#include <iostream>

namespace {

using namespace movra::zuv;
using verifyd::EXIT_STARTUP;

std::string fileText(const std::vector<uint8_t>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

int run(const verifyd::ServiceOptions& options)
{
    appraisal::AppraisalPolicy policy;
    if (options.policyFile) {
        const auto bytes = host::readFileBytes(*options.policyFile);
        if (!bytes.ok()) {
            std::cerr << "zuv-verifyd: --policy: " << bytes.error().message << '\n';
            return EXIT_STARTUP;
        }
        auto parsed = appraisal::parsePolicyJson(fileText(bytes.value()));
        if (!parsed.ok()) {
            std::cerr << "zuv-verifyd: --policy " << options.policyFile->string() << ": " << parsed.error().message
                      << '\n';
            return EXIT_STARTUP;
        }
        policy = std::move(parsed).value();
    }
    auto published = verifyd::readPublishedKeys(options.signingKeys);
    if (!published.ok()) {
        std::cerr << "zuv-verifyd: --signing-key " << published.error().message << '\n';
        return EXIT_STARTUP;
    }
    const std::filesystem::path image =
        options.enclaveImage ? *options.enclaveImage : appraisal::defaultImagePathForThisProgram();
    auto verifier = appraisal::Verifier::open(image);
    if (!verifier.ok()) {
        std::cerr << "zuv-verifyd: --enclave " << image.string() << ": " << verifier.error().message << '\n';
        return EXIT_STARTUP;
    }
    verifyd::NamedPolicies namedPolicies;
    if (options.policyDir) {
        auto loaded = verifyd::loadNamedPolicies(*options.policyDir);
        if (const auto* problem = std::get_if<std::string>(&loaded)) {
            std::cerr << "zuv-verifyd: --policy-dir " << *problem << '\n';
            return EXIT_STARTUP;
        }
        namedPolicies = std::move(std::get<verifyd::NamedPolicies>(loaded));
    }
    // Redis unreachable at start is not a failure to start: the session endpoints answer 503 and
    // /readyz says why until it answers.
    std::unique_ptr<verifyd::SessionStore> sessions;
    if (options.redis) {
        sessions = std::make_unique<verifyd::RedisSessionStore>(*options.redis, verifyd::RedisLimits{});
    } else {
        sessions = std::make_unique<verifyd::MemorySessionStore>(options.maxSessions);
    }
    verifyd::RequestLog log(std::cerr, options.logDetail);
    log.settings(options, image);
    verifyd::ServiceContext context{.verifier = std::move(verifier).value(),
                                    .policy = std::move(policy),
                                    .published = std::move(published).value(),
                                    .resultLifetimeSeconds = options.resultLifetimeSeconds,
                                    .earProfile = options.earProfile,
                                    .namedPolicies = std::move(namedPolicies),
                                    .sessions = std::move(sessions),
                                    .sessionLifetimeSeconds = options.sessionLifetimeSeconds,
                                    .maxInFlight = options.maxInFlight,
                                    .storeCache = collateral::CollateralCache(options.store),
                                    .platformCache = verifyd::PlatformCache(options.fmspcCacheEntries),
                                    .metrics{},
                                    .statusCounts{},
                                    .refreshMarginSeconds = verifyd::DEFAULT_REFRESH_MARGIN_SECONDS,
                                    .draining{false}};
    return verifyd::serve(context, options, log, std::cerr);
}

} // namespace

int main(int argc, char** argv)
{
    try {
        // A client that goes away mid-answer must not end the process.
        signal(SIGPIPE, SIG_IGN);
        const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
        auto parsed = verifyd::parseServiceOptions(arguments, std::cout, std::cerr);
        if (const int* code = std::get_if<int>(&parsed)) {
            return *code;
        }
        return run(std::get<verifyd::ServiceOptions>(parsed));
    } catch (const std::exception& error) {
        std::cerr << "zuv-verifyd: " << error.what() << '\n';
        return EXIT_STARTUP;
    }
}
