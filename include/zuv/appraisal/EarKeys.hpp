// The public side of the keys that sign attestation results, as relying parties fetch them: a
// P-256 key as a JSON Web Key whose key id is its JWK thumbprint, and a JWK set of several.
#pragma once

#include "zuv/host/Result.hpp"

#include <span>
#include <string>
#include <string_view>

namespace movra::zuv::appraisal {

// A P-256 public key by its coordinates, with the key id the signed results name it by.
struct EarPublicKey {
    std::string x;   // base64url (no padding) of the 32-byte X coordinate
    std::string y;   // base64url (no padding) of the 32-byte Y coordinate
    std::string kid; // ecThumbprint(x, y)

    bool operator==(const EarPublicKey&) const = default;
};

// The JWK thumbprint of the EC P-256 key with these coordinates: base64url, without padding, of the
// SHA-256 of the key's required members in lexical order and without white space,
//   {"crv":"P-256","kty":"EC","x":X,"y":Y}
// Throws std::bad_alloc when memory runs out.
std::string ecThumbprint(std::string_view x, std::string_view y);

// The public key of a P-256 key in PEM: an unencrypted private key (PKCS #8 or SEC 1) or a public
// key (SubjectPublicKeyInfo). Errors: InvalidArgument saying what the text holds instead (a
// certificate, an encrypted private key, no PEM key, a key that is not EC on P-256); OutOfMemory.
host::Result<EarPublicKey> readEarPublicKey(std::string_view pem) noexcept;

// The key as a JWK: {"kty":"EC","crv":"P-256","alg":"ES256","use":"sig","kid":...,"x":...,"y":...}
std::string publicJwkJson(const EarPublicKey& key);

// A JWK set of the keys, in their order: {"keys":[JWK,...]}
std::string jwkSetJson(std::span<const EarPublicKey> keys);

} // namespace movra::zuv::appraisal
