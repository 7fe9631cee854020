// The appraisal as an attestation result for relying parties: an EAT Attestation Result (claim
// names of revision 04), signed as a compact JWS with ES256. The mapping from the appraisal to the
// trustworthiness vector is in docs/ear.md.
#pragma once

#include "zuv/appraisal/AppraisalResult.hpp"
#include "zuv/host/Result.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace movra::zuv::appraisal {

inline constexpr std::string_view EAR_PROFILE = "tag:ietf.org,2026:rats/ear#04";
// The submodule that holds the attested enclave's appraisal.
inline constexpr std::string_view EAR_SUBMODULE = "attested-enclave";

// The trustworthiness claims this verifier makes; 0 is "no claim" and is not written.
struct TrustworthinessVector {
    int instanceIdentity = 0;
    int configuration = 0;
    int executables = 0;
    int hardware = 0;
    int sourcedData = 0;

    bool operator==(const TrustworthinessVector&) const = default;
};

struct EarAppraisal {
    std::string status; // "none", "affirming", "warning" or "contraindicated": the worst tier claimed
    TrustworthinessVector vector;
};

// The submodule's status and vector for an appraisal (docs/ear.md).
EarAppraisal earAppraisal(const Appraisal& appraisal);

struct EarOptions {
    std::string signingKeyPem;        // the verifier's P-256 private key, PEM, not encrypted
    int64_t issuedAt = 0;             // iat, seconds since the epoch
    std::optional<std::string> nonce; // eat_nonce, the relying party's nonce as given
    std::string build;                // ear_verifier_id.build; empty: "zuv-verify " and the library version
    std::string developer = "zuv quote verification project"; // ear_verifier_id.developer
};

// Reads signingKeyPem as buildEar does, so that a caller can refuse an unusable key before anything
// is verified; true when it is a P-256 private key. Error: buildEar's InvalidArgument; OutOfMemory.
host::Result<bool> checkEarSigningKey(std::string_view signingKeyPem) noexcept;

// The signed token: base64url(header) "." base64url(claims) "." base64url(r || s). Errors:
// InvalidArgument for a key that cannot be read or is not a P-256 key (the message says which),
// OutOfMemory, UnexpectedAnswer when OpenSSL fails to sign.
host::Result<std::string> buildEar(const Appraisal& appraisal, const EarOptions& options) noexcept;

} // namespace movra::zuv::appraisal
