// zuv-verifyd: verifies quotes over HTTP with the verification enclave and a collateral store
// (see --help and docs/service.md).
#include "CollateralUpkeep.h"
#include "HttpServer.h"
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
    std::optional<std::string> signingKey;
    if (options.signingKey) {
        const auto bytes = host::readFileBytes(*options.signingKey);
        if (!bytes.ok()) {
            std::cerr << "zuv-verifyd: --signing-key: " << bytes.error().message << '\n';
            return EXIT_STARTUP;
        }
        signingKey = fileText(bytes.value());
        if (const auto usable = appraisal::checkEarSigningKey(*signingKey); !usable.ok()) {
            std::cerr << "zuv-verifyd: --signing-key " << options.signingKey->string() << ": " << usable.error().message
                      << '\n';
            return EXIT_STARTUP;
        }
    }
    const std::filesystem::path image =
        options.enclaveImage ? *options.enclaveImage : appraisal::defaultImagePathForThisProgram();
    auto verifier = appraisal::Verifier::open(image);
    if (!verifier.ok()) {
        std::cerr << "zuv-verifyd: --enclave " << image.string() << ": " << verifier.error().message << '\n';
        return EXIT_STARTUP;
    }
    verifyd::RequestLog log(std::cerr, options.logDetail);
    if (const auto problem = verifyd::storeProblem(options)) {
        std::cerr << "zuv-verifyd: " << *problem << '\n';
        return EXIT_STARTUP;
    }
    std::variant<std::unique_ptr<collateral::PlatformFetcher>, std::string> fetcher;
    if (options.upkeep.from) {
        fetcher = verifyd::makeFetcher(options, image, log);
    }
    if (const auto* problem = std::get_if<std::string>(&fetcher)) {
        std::cerr << "zuv-verifyd: " << *problem << '\n';
        return EXIT_STARTUP;
    }
    log.settings(options, image);
    verifyd::ServiceContext context{.verifier = std::move(verifier).value(),
                                    .policy = std::move(policy),
                                    .signingKeyPem = std::move(signingKey),
                                    .maxInFlight = options.maxInFlight,
                                    .storeCache = collateral::CollateralCache(options.store),
                                    .platformCache = verifyd::PlatformCache(options.fmspcCacheEntries),
                                    .metrics{},
                                    .draining{false},
                                    .fetcher = std::get<0>(std::move(fetcher))};
    std::optional<verifyd::BackgroundRefresh> refresh;
    if (context.fetcher && options.upkeep.refreshIntervalSeconds > 0) {
        refresh.emplace(options, context.fetcher->rootCaPem(), log);
    }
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
