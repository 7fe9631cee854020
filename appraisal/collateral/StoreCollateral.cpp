/*
 * Answers which platform a quote belongs to and what collateral a store holds for it. Each public
 * function ends in lookUp, which takes the platform as the enclave read it and a callable that
 * reads either the store or its cache, so both sources share one set of errors. The store folder
 * itself is examined only after a read has failed.
 */
#include "appraisal/collateral/StoreCollateral.h"

#include "appraisal/collateral/CollateralCache.h"
#include "appraisal/collateral/CollateralStore.h"

#include <optional>
#include <string>
#include <system_error>

namespace movra::zuv::collateral {

namespace {

// Why storeFolder cannot be a store at all (it is not there, is no folder or cannot be examined),
// asked once a unit could not be read: that is the failure to report, not a unit missing for one
// platform.
std::optional<std::string> notAStore(const std::filesystem::path& storeFolder)
{
    // The error_code overload reports a failure instead of throwing.
    std::error_code failure;
    const std::filesystem::file_status status = std::filesystem::status(storeFolder, failure);
    // This test comes before the one on `failure`, which may also be set for a path that does not
    // exist; the absent folder then gets the plain message.
    if (status.type() == std::filesystem::file_type::not_found) {
        return "no store at " + storeFolder.string();
    }
    if (failure) {
        return "no store at " + storeFolder.string() + ": " + failure.message();
    }
    if (status.type() != std::filesystem::file_type::directory) {
        return "no store at " + storeFolder.string() + ": not a folder";
    }
    return std::nullopt;
}

// `readStore(fmspc, caType)` for the collateral of the quote's platform, which the enclave read.
template <class ReadStore>
QuoteCollateralLookup lookUp(const host::Result<host::FmspcAndCaType>& platform,
                             const std::filesystem::path& storeFolder, ReadStore&& readStore)
{
    // Without a platform there is nothing to look up: the enclave's error is passed on and the
    // platform stays unset. The later returns all carry the platform, so a caller can still tell
    // which one failed.
    if (!platform.ok()) {
        return {std::nullopt, platform.error()};
    }
    // The match is exact, so "processor" passes while "Processor" ends as UnexpectedAnswer.
    const auto caType = parseCaType(platform.value().caType);
    if (!caType) {
        return {platform.value(),
                host::Error{host::ErrorKind::UnexpectedAnswer, 0,
                            "the enclave answered an unknown CA type '" + platform.value().caType + "'"}};
    }
    StoreResult<host::Collateral> collateral = readStore(platform.value().fmspc, *caType);
    if (collateral.ok()) {
        return {platform.value(), std::move(collateral).value()};
    }
    // The folder is judged before the kind of the read error, because a store that is not there
    // can also show up as UnitMissing. The caller would then be told to fetch one platform's units
    // when the path itself is wrong.
    if (auto problem = notAStore(storeFolder)) {
        return {platform.value(), host::Error{host::ErrorKind::FileUnreadable, 0, std::move(*problem)}};
    }
    // Only a missing unit can be cured by the fetch command below; every other kind is reported as
    // FileUnreadable with the store's own message.
    if (collateral.error().kind != StoreFailure::UnitMissing) {
        return {platform.value(), host::Error{host::ErrorKind::FileUnreadable, 0, collateral.error().message}};
    }
    // The command repeats the values just looked up: bytes 00 90 6E A1 00 00 with "platform" give
    // "--fmspc 00906EA10000 --ca platform".
    const std::string fmspc = fmspcText(platform.value().fmspc);
    return {platform.value(),
            host::Error{host::ErrorKind::FileMissing, 0,
                        storeFolder.string() + " lacks the collateral of FMSPC " + fmspc + " (" +
                            platform.value().caType + " CA): " + collateral.error().message +
                            "; fetch it with: zuv-collateral fetch --from URL --store " + storeFolder.string() +
                            " --fmspc " + fmspc + " --ca " + platform.value().caType}};
}

} // namespace

QuoteCollateralLookup lookUpQuoteCollateral(const host::Enclave& enclave, std::span<const uint8_t> quote,
                                            const std::filesystem::path& storeFolder)
{
    const CollateralStore store(storeFolder);
    // The lambda may refer to the local store because lookUp calls it before returning.
    return lookUp(enclave.fmspcAndCaType(quote), storeFolder,
                  [&store](const Fmspc& fmspc, CaType caType) { return store.collateralFor(fmspc, caType); });
}

QuoteCollateralLookup lookUpQuoteCollateral(const host::Enclave& enclave, std::span<const uint8_t> quote,
                                            CollateralCache& cache)
{
    return lookUpPlatformCollateral(enclave.fmspcAndCaType(quote), cache);
}

QuoteCollateralLookup lookUpPlatformCollateral(const host::Result<host::FmspcAndCaType>& platform,
                                               CollateralCache& cache)
{
    // The folder comes from the cache, so the check after a failed read and the error texts
    // concern the cache's own store.
    return lookUp(platform, cache.folder(),
                  [&cache](const Fmspc& fmspc, CaType caType) { return cache.collateralFor(fmspc, caType); });
}

host::Result<host::Collateral> collateralFromStore(const host::Enclave& enclave, std::span<const uint8_t> quote,
                                                   const std::filesystem::path& storeFolder)
{
    // The platform is dropped here, also on failure; a caller that needs it uses
    // lookUpQuoteCollateral.
    return lookUpQuoteCollateral(enclave, quote, storeFolder).collateral;
}

} // namespace movra::zuv::collateral
