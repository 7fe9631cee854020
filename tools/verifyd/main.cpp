// zuv-verifyd: verifies quotes over HTTP with the verification enclave and a collateral store
// (see --help and docs/service.md).
#include "CollateralUpkeep.h"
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
#include <memory>
#include <optional>
#include <variant>

namespace {

using namespace movra::zuv;
using verifyd::EXIT_STARTUP;

// Copies the bytes one for one, zero bytes included, since the string takes its length from the
// range and not from a terminator.
std::string fileText(const std::vector<uint8_t>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// Loads what the options name step by step and returns EXIT_STARTUP with a logged message at the
// first step that fails. serve comes last, so no request is answered with a policy, key or store
// that failed its check here.
int run(const verifyd::ServiceOptions& options, verifyd::RequestLog& log)
{
    // Stays default constructed when --policy is not given.
    appraisal::AppraisalPolicy policy;
    if (options.policyFile) {
        const auto bytes = host::readFileBytes(*options.policyFile);
        if (!bytes.ok()) {
            log.error("--policy: " + bytes.error().message);
            return EXIT_STARTUP;
        }
        auto parsed = appraisal::parsePolicyJson(fileText(bytes.value()));
        if (!parsed.ok()) {
            log.error("--policy " + options.policyFile->string() + ": " + parsed.error().message);
            return EXIT_STARTUP;
        }
        policy = std::move(parsed).value();
    }
    auto published = verifyd::readPublishedKeys(options.signingKeys);
    if (!published.ok()) {
        log.error("--signing-key " + published.error().message);
        return EXIT_STARTUP;
    }
    // The same path is opened here, logged with the settings and handed to makeFetcher, so all
    // three work from one image.
    const std::filesystem::path image =
        options.enclaveImage ? *options.enclaveImage : appraisal::defaultImagePathForThisProgram();
    host::EnclaveOptions enclaveOptions;
    enclaveOptions.verifyCache = options.verifyCache;
    auto verifier = appraisal::Verifier::open(image, enclaveOptions);
    if (!verifier.ok()) {
        log.error("--enclave " + image.string() + ": " + verifier.error().message);
        return EXIT_STARTUP;
    }
    if (const auto problem = verifyd::storeProblem(options)) {
        log.error(*problem);
        return EXIT_STARTUP;
    }
    // Stays empty without --policy-dir.
    verifyd::NamedPolicies namedPolicies;
    if (options.policyDir) {
        auto loaded = verifyd::loadNamedPolicies(*options.policyDir);
        if (const auto* problem = std::get_if<std::string>(&loaded)) {
            log.error("--policy-dir " + *problem);
            return EXIT_STARTUP;
        }
        namedPolicies = std::move(std::get<verifyd::NamedPolicies>(loaded));
    }
    // Redis unreachable at start is not a failure to start: the session endpoints answer 503 and
    // /readyz says why until it answers.
    std::unique_ptr<verifyd::SessionStore> sessions;
    // The choice is made once for the whole run; options.maxSessions is passed on only for the
    // in-memory store.
    if (options.redis) {
        sessions = std::make_unique<verifyd::RedisSessionStore>(*options.redis, verifyd::RedisLimits{});
    } else {
        sessions = std::make_unique<verifyd::MemorySessionStore>(options.maxSessions);
    }
    log.settings(options, image);
    // The locals verifier, policy, published, namedPolicies and sessions are moved from here and
    // must not be used afterwards. options is const, stays intact and is read again below.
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
                                    .refreshMarginSeconds = options.upkeep.refreshMarginSeconds,
                                    .draining{false},
                                    .fetcher{}};
    // Made once the context is, since the fetches it makes are counted in the context's metrics.
    if (options.upkeep.from) {
        // The fetcher is tied to context.metrics, so from here on context must stay in place and
        // not be moved.
        auto made = verifyd::makeFetcher(options, image, log, context.metrics);
        if (const auto* problem = std::get_if<std::string>(&made)) {
            log.error(*problem);
            return EXIT_STARTUP;
        }
        // Index 0 is the fetcher; the other alternative, the problem text, has already returned
        // above.
        context.fetcher = std::get<0>(std::move(made));
    }
    // Declared after context, so it is destroyed before context and the fetcher in it when run
    // returns.
    std::optional<verifyd::BackgroundRefresh> refresh;
    // Needs both a fetcher and an interval above 0. With an interval of 0 the context keeps its
    // fetcher, but refresh stays empty.
    if (context.fetcher && options.upkeep.refreshIntervalSeconds > 0) {
        refresh.emplace(options, context.fetcher->rootCaPem(), log);
    }
    // Whatever serve returns becomes the exit status of the process, through run and main.
    return verifyd::serve(context, options, log);
}

} // namespace

// Two handlers, because the configured log exists only after the options are parsed. An exception
// out of run goes to that log; one from parsing or from making the log goes to a fresh log on
// stderr with default detail. Both end in EXIT_STARTUP.
int main(int argc, char** argv)
{
    try {
        // A client that goes away mid-answer must not end the process.
        signal(SIGPIPE, SIG_IGN);
        // Leaves out the program name: with argc 3 the vector holds two arguments. With argc 0
        // both ends of the range are argv, so the vector is empty instead of starting past the
        // end.
        const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
        auto parsed = verifyd::parseServiceOptions(arguments, std::cout, std::cerr);
        // An int in place of options means the program ends here, with that int as its exit
        // status.
        if (const int* code = std::get_if<int>(&parsed)) {
            return *code;
        }
        const auto& options = std::get<verifyd::ServiceOptions>(parsed);
        verifyd::RequestLog log(std::cerr, options.logDetail);
        try {
            return run(options, log);
        } catch (const std::exception& error) {
            log.error(error.what());
            return EXIT_STARTUP;
        }
    } catch (const std::exception& error) {
        verifyd::RequestLog(std::cerr).error(error.what());
        return EXIT_STARTUP;
    }
}
