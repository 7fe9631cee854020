// The relying party's one entry: a quote, where its collateral comes from, a policy and options in;
// the enclave's verification, the decision, the diagnosis of a failed verification and the check of
// a requested verifier report out. zuv-verify, its batch mode, zuv-verifyd and the C API all appraise
// through it and differ only in how they read their inputs and render the appraisal.
#pragma once

#include "zuv/appraisal/AppraisalPolicy.hpp"
#include "zuv/appraisal/AppraisalResult.hpp"
#include "zuv/host/Collateral.hpp"
#include "zuv/host/Enclave.hpp"
#include "zuv/host/Result.hpp"
#include "zuv/host/TrustAnchor.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace movra::zuv::collateral {
class CollateralCache;
} // namespace movra::zuv::collateral

namespace movra::zuv::appraisal {

// Where the collateral of a quote comes from.
class CollateralSource {
public:
    // A collateral folder or bundle file, read as host::loadCollateral reads it.
    static CollateralSource folderOrBundle(std::filesystem::path path);
    // A collateral store's folder: the units for the FMSPC and CA type that the enclave reads from
    // the quote.
    static CollateralSource store(std::filesystem::path folder);
    // A store through a cache of its units, for a platform the caller already read from the quote
    // (or the error of reading it). The cache must outlive the source.
    static CollateralSource storeCache(collateral::CollateralCache& cache, host::Result<host::FmspcAndCaType> platform);
    // The seven texts, handed over in memory.
    static CollateralSource texts(host::Collateral collateral);

    // A folder or a bundle read now, so that a caller can refuse it before it opens the enclave; the
    // diagnosis still names the files it came from. Any other source comes back as it is. Errors:
    // those of host::loadCollateral, a TextHoldsNul message naming a PEM file that holds DER.
    host::Result<CollateralSource> loaded() const noexcept;

    // A store (cached or not) rather than texts, a folder or a bundle.
    bool isStore() const noexcept { return kind_ == Kind::Store || kind_ == Kind::StoreCache; }

private:
    friend class Verifier;
    enum class Kind : uint8_t { FolderOrBundle, LoadedFolderOrBundle, Store, StoreCache, Texts };

    Kind kind_ = Kind::Texts;
    std::filesystem::path path_;
    collateral::CollateralCache* cache_ = nullptr;
    std::optional<host::Result<host::FmspcAndCaType>> platform_;
    host::Collateral texts_;
};

struct AppraisalOptions {
    int64_t checkDate = 0;                     // the date everything is checked at, seconds since 1970-01-01T00:00:00Z
    bool withSupplemental = true;              // ask the enclave for the supplemental data record
    std::optional<host::ReportRequest> report; // ask for a verifier report, checked before it is given
    std::optional<std::string> nonce;          // the relying party's nonce, echoed in the result
    // A challenge the quote must bind (requireChallengeBinding): a session's nonce bytes.
    std::optional<std::vector<uint8_t>> challenge;
    std::optional<std::string> policyId; // the name of the service's policy applied, when it has one
    std::string quoteName = "the quote"; // how the diagnosis names the quote (its file, ...)
    // How the appraisal and the diagnosis name the trust anchor file, in place of its path on this
    // machine (a service answering over a network); the path when unset.
    std::optional<std::string> trustAnchorName;
};

// Why an appraisal could not be made: nothing was decided.
struct AppraisalError {
    enum class Stage : uint8_t {
        Platform,     // the enclave could not read the quote's FMSPC and CA type for a store lookup
        Collateral,   // the collateral could not be read (FileMissing: the store lacks a unit)
        Verification, // the verify call failed before the enclave answered
        Appraisal,    // gathering the appraisal or checking the verifier report failed
    };
    Stage stage = Stage::Appraisal;
    host::Error error;
    std::optional<host::FmspcAndCaType> platform; // the quote's platform, once a store lookup read it
};

// An open enclave and the trust anchor its image was built with; movable, not copyable. Its calls
// may run on several threads at once.
class Verifier {
public:
    Verifier(host::Enclave enclave, host::TrustAnchor trustAnchor) noexcept;

    // Opens the image as options say (host::EnclaveOptions: the verify cache on or off, its bounds)
    // and reads the trust anchor file beside it (host::trustAnchorPathFor).
    // Error: ImageNotLoaded, OutOfMemory.
    static host::Result<Verifier> open(const std::filesystem::path& imagePath,
                                       const host::EnclaveOptions& options = {}) noexcept;

    const host::Enclave& enclave() const noexcept { return enclave_; }
    const host::TrustAnchor& trustAnchor() const noexcept { return trustAnchor_; }

    // Has the enclave verify quote with the collateral of source at options.checkDate and appraises
    // the answer under policy. An answer of the enclave's, whatever it is, gives an appraisal; when
    // the verification did not complete its diagnosis says why. A requested verifier report is
    // checked (verifierReport). The appraisal's trust anchor is named as options.trustAnchorName says.
    host::Result<Appraisal, AppraisalError> appraise(std::span<const uint8_t> quote, const CollateralSource& source,
                                                     const AppraisalPolicy& policy,
                                                     const AppraisalOptions& options) const noexcept;

private:
    host::Enclave enclave_;
    host::TrustAnchor trustAnchor_;
};

} // namespace movra::zuv::appraisal
