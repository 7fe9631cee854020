/*
 * Looks up the collateral that belongs to a quote in a store folder. The enclave first reads the
 * FMSPC and CA type from the quote, and these two then form the key for the store, so the store is
 * not consulted when the enclave call fails. Failures of the store are translated into host
 * errors, which the tool's exit codes are based on.
 */
#include "StoreCollateral.h"

#include "CollateralStore.h"

namespace movra::zuv::tools::verify {

namespace store = movra::zuv::collateral;

host::Result<host::Collateral> collateralFromStore(const host::Enclave& enclave, std::span<const uint8_t> quote,
                                                   const std::filesystem::path& storeFolder)
{
    const auto platform = enclave.fmspcAndCaType(quote);
    if (!platform.ok()) {
        return platform.error();
    }
    const auto caType = store::parseCaType(platform.value().caType);
    if (!caType) {
        return host::Error{host::ErrorKind::UnexpectedAnswer, 0,
                           "the enclave answered an unknown CA type '" + platform.value().caType + "'"};
    }
    auto collateral = store::CollateralStore(storeFolder).collateralFor(platform.value().fmspc, *caType);
    if (collateral.ok()) {
        return std::move(collateral).value();
    }
    // Only a missing unit can be cured by fetching it, so other store failures keep their own
    // message and get no fetch command.
    if (collateral.error().kind != store::StoreFailure::UnitMissing) {
        return host::Error{host::ErrorKind::FileUnreadable, 0, collateral.error().message};
    }
    // Converted once, because the text appears both in the explanation and in the suggested
    // command. URL stays a placeholder that the user must fill in.
    const std::string fmspc = store::fmspcText(platform.value().fmspc);
    return host::Error{host::ErrorKind::FileMissing, 0,
                       storeFolder.string() + " lacks the collateral of FMSPC " + fmspc + " (" +
                           platform.value().caType + " CA): " + collateral.error().message +
                           "; fetch it with: zuv-collateral fetch --from URL --store " + storeFolder.string() +
                           " --fmspc " + fmspc + " --ca " + platform.value().caType};
}

} // namespace movra::zuv::tools::verify
