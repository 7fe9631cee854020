// The appraisal as an attestation result for relying parties: an EAT Attestation Result (claim
// names of revision 04, or the earlier dotted names), signed as a compact JWS with ES256 whose
// header names the key by its thumbprint. The mapping from the appraisal to the trustworthiness
// vector is in docs/ear.md.
#pragma once

#include "zuv/appraisal/AppraisalResult.hpp"
#include "zuv/host/Result.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace movra::zuv::appraisal {

inline constexpr std::string_view EAR_PROFILE = "tag:ietf.org,2026:rats/ear#04";
// The profile of the earlier claim names, which released EAR libraries still read.
inline constexpr std::string_view EAR_DOTTED_PROFILE = "tag:github.com,2023:veraison/ear";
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

// Which claim names a result is written with.
enum class EarProfile {
    Current, // EAR_PROFILE: ear_status, ear_trustworthiness_vector, ear_appraisal_policy_ids, ...
    Dotted,  // EAR_DOTTED_PROFILE: ear.status, ear.trustworthiness-vector, ear.appraisal-policy-id, ...
};

// The names the tools' --ear-profile takes: "current" and the name the earlier profile is known by.
inline constexpr std::string_view EAR_PROFILE_NAMES[] = {"current", "veraison"};

// The profile an --ear-profile value names; nullopt for any other text.
std::optional<EarProfile> parseEarProfile(std::string_view name) noexcept;

// The --ear-profile value that names profile.
std::string_view earProfileName(EarProfile profile) noexcept;

// A result's lifetime, exp - iat, when none is given, and the longest one accepted: a result
// states the appraisal at one moment, so a relying party should not act on it for long.
inline constexpr int64_t DEFAULT_EAR_LIFETIME_SECONDS = 300;
inline constexpr int64_t MAX_EAR_LIFETIME_SECONDS = 86'400;

struct EarOptions {
    std::string signingKeyPem;                              // the verifier's P-256 private key, PEM, not encrypted
    int64_t issuedAt = 0;                                   // iat, seconds since the epoch
    int64_t lifetimeSeconds = DEFAULT_EAR_LIFETIME_SECONDS; // exp = iat + this; 1 to MAX_EAR_LIFETIME_SECONDS
    EarProfile profile = EarProfile::Current;
    std::optional<std::string> nonce; // eat_nonce, the relying party's nonce as given
    std::string build;                // ear_verifier_id.build; empty: "zuv-verify " and the library version
    std::string developer = "zuv quote verification project"; // ear_verifier_id.developer
};

// Reads signingKeyPem as buildEar does, so that a caller can refuse an unusable key before anything
// is verified; true when it is a P-256 private key. Error: buildEar's InvalidArgument; OutOfMemory.
host::Result<bool> checkEarSigningKey(std::string_view signingKeyPem) noexcept;

// The verifier's P-256 private key read once, with the key id and the token header it signs
// under: a service that signs many results reads its key at start and shares this value between
// the threads that sign (each signature takes a digest context of its own). Immutable.
class EarSigningKey {
public:
    // The key of signingKeyPem. Errors: as checkEarSigningKey (InvalidArgument saying what the text
    // holds instead of a P-256 private key), OutOfMemory.
    static host::Result<std::shared_ptr<const EarSigningKey>> read(std::string_view signingKeyPem) noexcept;

    // The key id the token header names: the JWK thumbprint of the public key.
    const std::string& kid() const noexcept;

    struct Held; // the OpenSSL key and the encoded header, defined where the token is made
    // Made by read(); public only for std::make_shared.
    explicit EarSigningKey(std::unique_ptr<const Held> held) noexcept;
    EarSigningKey(const EarSigningKey&) = delete;
    EarSigningKey& operator=(const EarSigningKey&) = delete;
    ~EarSigningKey();

    // What buildEar signs with; opaque outside the appraisal library.
    const Held& held() const noexcept { return *held_; }

private:
    std::unique_ptr<const Held> held_;
};

// The signed token: base64url(header) "." base64url(claims) "." base64url(r || s), the header
// {"alg":"ES256","typ":"JWT","kid":the key's thumbprint}. Errors: InvalidArgument for a key that
// cannot be read or is not a P-256 key (the message says which) or a lifetime out of range,
// OutOfMemory, UnexpectedAnswer when OpenSSL fails to sign.
host::Result<std::string> buildEar(const Appraisal& appraisal, const EarOptions& options) noexcept;

// The same token signed with a key read before; options.signingKeyPem is not read. Errors: as
// above, but for the key.
host::Result<std::string> buildEar(const Appraisal& appraisal, const EarSigningKey& key,
                                   const EarOptions& options) noexcept;

} // namespace movra::zuv::appraisal
