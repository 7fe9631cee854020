// The service's signing keys: read once at start, the first to sign, every one published for the
// relying parties that check the results (GET /.well-known/jwks.json and the discovery document).
#pragma once

#include "zuv/appraisal/Ear.hpp"
#include "zuv/appraisal/EarKeys.hpp"
#include "zuv/host/Result.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace movra::zuv::verifyd {

struct PublishedKeys {
    // The first key, a private key, read once for every result signed; none: no signed results.
    std::shared_ptr<const appraisal::EarSigningKey> signingKey;
    std::vector<appraisal::EarPublicKey> keys; // every key, the signing one first
    std::string jwkSet;                        // jwkSetJson(keys)
    std::optional<std::string> signingJwk;     // publicJwkJson(keys.front())
};

// Reads the --signing-key files: the first must be a P-256 private key, each other one a P-256
// private or public key, and no key may be given twice. Error: FileMissing or FileUnreadable for a
// file, InvalidArgument for a key; the message starts with the file's path.
host::Result<PublishedKeys> readPublishedKeys(std::span<const std::filesystem::path> files) noexcept;

} // namespace movra::zuv::verifyd
