// The host's explanation of why the enclave did not verify a quote: the library's own entry points
// run on the same quote and collateral against the image's trust anchor, each failing check named
// with its collateral item, where that item came from, the library status and a hint where one
// helps. It is never a verification result: the verdict and the decision stay the enclave's.
// zuv-verify and zuv-verifyd both give it, so the same quote and collateral give the same notes.
#pragma once

#include "zuv/appraisal/AppraisalResult.hpp"
#include "zuv/host/Collateral.hpp"
#include "zuv/host/Enclave.hpp"
#include "zuv/host/TrustAnchor.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace movra::zuv::appraisal::diagnosis {

// Where the collateral items came from, as a note names each item's place:
//   a folder        FOLDER/tcb_info.json
//   a JSON bundle   BUNDLE.json, member "tcb_info"
//   a store         tcb_info.json of the store unit tcb-info/00906EA10000
//   memory          tcb_info, as given in memory
// A store's units are named without the store's folder, so that a service's answer shows no path
// of the machine it runs on.
class CollateralPlaces {
public:
    // A folder or a bundle file, as host::loadCollateral tells them apart.
    static CollateralPlaces folderOrBundle(const std::filesystem::path& path);
    // The units of a store that hold the collateral of this platform.
    static CollateralPlaces storeUnits(const host::FmspcAndCaType& platform);
    // Texts a caller handed over in memory, named by their bundle member names.
    static CollateralPlaces inMemory();

    // Where the item (0 to 6, record order) was read from.
    std::string placeOf(size_t item) const;

private:
    enum class Kind { Folder, Bundle, Store, Memory };
    Kind kind_ = Kind::Folder;
    std::filesystem::path path_;
    host::FmspcAndCaType platform_;
};

struct DiagnosisInputs {
    std::span<const uint8_t> quote;
    std::string quoteName; // the quote's file, or what a service calls the request's quote
    const host::Collateral& collateral;
    CollateralPlaces collateralPlaces;
    const host::TrustAnchor& trustAnchor; // the image's, read from its sidecar file
    int64_t checkDate = 0;
    // How a note names the trust anchor file when it cannot be read; its path when unset.
    std::optional<std::string> trustAnchorName;
};

// The notes of every check that fails on the host, in the order the enclave makes them; expiry
// alone is not a failure (the enclave goes on with it). A single note when the trust anchor file
// cannot be read, as nothing can be checked without it.
std::vector<appraisal::DiagnosisNote> diagnoseFailedVerification(const DiagnosisInputs& inputs);

// When a PEM file of the collateral folder holds DER, a sentence naming it; nullopt otherwise.
std::optional<std::string> derFileHint(const std::filesystem::path& collateralFolder);

} // namespace movra::zuv::appraisal::diagnosis
