/*
 * Turns a quote, a source of collateral and a policy into an Appraisal, or into an AppraisalError
 * naming the stage that stopped it. A CollateralSource is a tagged value: its factories fill the
 * members their kind needs, and appraise switches on that kind to get the texts, their places and,
 * for store lookups, the platform. The enclave's verification comes next, then the policy, then
 * the challenge, diagnosis and report steps where they apply. A verification that ran without
 * completing still yields an Appraisal, with a diagnosis. Exceptions stop at the noexcept methods,
 * which report them as out of memory.
 */
#include "zuv/appraisal/Verifier.hpp"

#include "appraisal/collateral/StoreCollateral.h"
#include "appraisal/diagnosis/Diagnosis.h"
#include "zuv/host/VerifierReportCheck.hpp"

#include <system_error>
#include <utility>

namespace movra::zuv::appraisal {

namespace {

using Stage = AppraisalError::Stage;

AppraisalError failure(Stage stage, host::Error error, std::optional<host::FmspcAndCaType> platform = std::nullopt)
{
    return AppraisalError{stage, std::move(error), std::move(platform)};
}

// The collateral a source gives, and where each item came from.
struct SourcedCollateral {
    host::Collateral collateral;
    diagnosis::CollateralPlaces places;
    std::optional<host::FmspcAndCaType> platform;
};

// host::loadCollateral, with the DER hint a folder's TextHoldsNul earns.
host::Result<host::Collateral> loadFolderOrBundle(const std::filesystem::path& path)
{
    auto loaded = host::loadCollateral(path);
    if (loaded.ok() || loaded.error().kind != host::ErrorKind::TextHoldsNul) {
        return loaded;
    }
    host::Error error = loaded.error();
    // The overload with an error code does not throw. A path that cannot be examined counts as no
    // directory, so the original error goes back without a hint.
    std::error_code ignored;
    if (std::filesystem::is_directory(path, ignored)) {
        if (const auto hint = diagnosis::derFileHint(path)) {
            error.message += " (" + *hint + ")";
        }
    }
    return error;
}

host::Result<SourcedCollateral, AppraisalError> fromLookup(collateral::QuoteCollateralLookup lookup)
{
    // Checked first because it decides the stage reported: without a platform the lookup failed
    // before any collateral could be chosen. Such a lookup must carry an error in collateral,
    // which is read here without a test.
    if (!lookup.platform) {
        return failure(Stage::Platform, lookup.collateral.error());
    }
    if (!lookup.collateral.ok()) {
        return failure(Stage::Collateral, lookup.collateral.error(), lookup.platform);
    }
    return SourcedCollateral{std::move(lookup.collateral).value(),
                             diagnosis::CollateralPlaces::storeUnits(*lookup.platform), lookup.platform};
}

// The trust anchor as an answer names it: by what it is, without its path on this machine.
host::TrustAnchor namedTrustAnchor(const host::TrustAnchor& anchor, const std::optional<std::string>& name)
{
    if (!name) {
        return anchor;
    }
    host::TrustAnchor named = anchor;
    named.file = *name;
    // An empty search text matches at every position, so the loop below would insert the name
    // without end.
    if (!anchor.file.empty()) {
        // The search resumes behind the inserted name. With file "a" and name "ca", resuming at
        // the same position would find the "a" of the new text again and never finish.
        for (size_t at = named.problem.find(anchor.file); at != std::string::npos;
             at = named.problem.find(anchor.file, at + name->size())) {
            named.problem.replace(at, anchor.file.size(), *name);
        }
    }
    return named;
}

} // namespace

CollateralSource CollateralSource::folderOrBundle(std::filesystem::path path)
{
    CollateralSource source;
    source.kind_ = Kind::FolderOrBundle;
    source.path_ = std::move(path);
    return source;
}

CollateralSource CollateralSource::store(std::filesystem::path folder)
{
    CollateralSource source;
    source.kind_ = Kind::Store;
    source.path_ = std::move(folder);
    return source;
}

CollateralSource CollateralSource::storeCache(collateral::CollateralCache& cache,
                                              host::Result<host::FmspcAndCaType> platform)
{
    CollateralSource source;
    source.kind_ = Kind::StoreCache;
    // Only the address is kept, so the cache must outlive this source and every copy of it,
    // including the one loaded() returns.
    source.cache_ = &cache;
    // The platform may itself be an error. It is stored as it is and handed to the lookup in
    // appraise, so it comes to light there and not here.
    source.platform_.emplace(std::move(platform));
    return source;
}

CollateralSource CollateralSource::texts(host::Collateral collateral)
{
    CollateralSource source;
    source.kind_ = Kind::Texts;
    source.texts_ = std::move(collateral);
    return source;
}

// Reads a folder or bundle once, so that later appraisals use the held texts and do not go back to
// disk. Other kinds come back as a plain copy, and a store is still looked up at each appraisal.
host::Result<CollateralSource> CollateralSource::loaded() const noexcept
{
    try {
        if (kind_ != Kind::FolderOrBundle) {
            return *this;
        }
        auto collateral = loadFolderOrBundle(path_);
        if (!collateral.ok()) {
            return collateral.error();
        }
        CollateralSource source;
        source.kind_ = Kind::LoadedFolderOrBundle;
        // The texts no longer need the path, but appraise still builds the collateral's places
        // from it.
        source.path_ = path_;
        source.texts_ = std::move(collateral).value();
        return source;
    } catch (...) {
        return host::Error{host::ErrorKind::OutOfMemory, 0, "out of memory"};
    }
}

Verifier::Verifier(host::Enclave enclave, host::TrustAnchor trustAnchor) noexcept
    : enclave_(std::move(enclave)), trustAnchor_(std::move(trustAnchor))
{
}

host::Result<Verifier> Verifier::open(const std::filesystem::path& imagePath,
                                      const host::EnclaveOptions& options) noexcept
{
    try {
        auto enclave = host::Enclave::open(imagePath, options);
        if (!enclave.ok()) {
            return enclave.error();
        }
        // The anchor is not tested here: whatever readTrustAnchor gives is kept, and open fails
        // only for the enclave or an exception.
        host::TrustAnchor anchor = host::readTrustAnchor(host::trustAnchorPathFor(imagePath));
        return Verifier(std::move(enclave).value(), std::move(anchor));
    } catch (...) {
        return host::Error{host::ErrorKind::OutOfMemory, 0, "out of memory"};
    }
}

host::Result<Appraisal, AppraisalError> Verifier::appraise(std::span<const uint8_t> quote,
                                                           const CollateralSource& source,
                                                           const AppraisalPolicy& policy,
                                                           const AppraisalOptions& options) const noexcept
{
    try {
        using Kind = CollateralSource::Kind;
        // A starting value only, since a Result must hold something. Each case below replaces it
        // or returns.
        host::Result<SourcedCollateral, AppraisalError> sourced = failure(Stage::Collateral, host::Error{});
        switch (source.kind_) {
        case Kind::Store:
            sourced = fromLookup(collateral::lookUpQuoteCollateral(enclave_, quote, source.path_));
            break;
        case Kind::StoreCache:
            sourced = fromLookup(collateral::lookUpPlatformCollateral(*source.platform_, *source.cache_));
            break;
        case Kind::Texts:
            // Copied, not moved: the source is const and may serve further appraisals.
            sourced = SourcedCollateral{source.texts_, diagnosis::CollateralPlaces::inMemory(), std::nullopt};
            break;
        case Kind::LoadedFolderOrBundle:
            sourced = SourcedCollateral{source.texts_, diagnosis::CollateralPlaces::folderOrBundle(source.path_),
                                        std::nullopt};
            break;
        case Kind::FolderOrBundle: {
            auto read = loadFolderOrBundle(source.path_);
            if (!read.ok()) {
                return failure(Stage::Collateral, read.error());
            }
            sourced = SourcedCollateral{std::move(read).value(),
                                        diagnosis::CollateralPlaces::folderOrBundle(source.path_), std::nullopt};
            break;
        }
        }
        if (!sourced.ok()) {
            return sourced.error();
        }
        SourcedCollateral& input = sourced.value();

        host::VerifyOptions verifyOptions;
        verifyOptions.checkDate = options.checkDate;
        verifyOptions.withSupplemental = options.withSupplemental;
        verifyOptions.report = options.report;
        const auto verification = enclave_.verifyQuote(quote, input.collateral, verifyOptions);
        if (!verification.ok()) {
            return failure(Stage::Verification, verification.error(), input.platform);
        }
        auto made = makeAppraisal(verification.value(), quote, policy,
                                  namedTrustAnchor(trustAnchor_, options.trustAnchorName), options.checkDate);
        if (!made.ok()) {
            return failure(Stage::Appraisal, made.error(), input.platform);
        }
        Appraisal appraisal = std::move(made).value();
        appraisal.nonce = options.nonce;
        appraisal.policyId = options.policyId;
        // Has to follow makeAppraisal, because it works on the decision and the decoded quote made
        // there.
        if (options.challenge) {
            requireChallengeBinding(appraisal.decision, appraisal.decoded, *options.challenge);
        }
        // Takes the stored anchor with its real path, and the public name separately, whereas the
        // appraisal above was given the renamed anchor. It also reads input.collateral, so it must
        // run before that is moved out below.
        if (!appraisal.verification.completed()) {
            appraisal.diagnosis =
                diagnosis::diagnoseFailedVerification({quote, options.quoteName, input.collateral, input.places,
                                                       trustAnchor_, options.checkDate, options.trustAnchorName});
        }
        if (options.report) {
            // Set even when the verification brought no report: an empty check then tells "asked
            // for but not given" from "not asked for", where verifierReport is not set here at
            // all.
            RequestedReport requested;
            if (appraisal.verification.verifierReport) {
                const auto check =
                    host::checkVerifierReport(appraisal.verification, *options.report, quote, options.checkDate);
                if (!check.ok()) {
                    return failure(Stage::Appraisal, check.error(), input.platform);
                }
                requested.check = check.value();
            }
            appraisal.verifierReport = requested;
        }
        appraisal.collateral = std::move(input.collateral);
        return appraisal;
    } catch (...) {
        return failure(Stage::Appraisal, host::Error{host::ErrorKind::OutOfMemory, 0, "out of memory"});
    }
}

} // namespace movra::zuv::appraisal
