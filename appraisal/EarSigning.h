// ES256 signing for the attestation result: the verifier's P-256 key from PEM, the JWS signature
// r || s, and base64url without padding.
#pragma once

#include "opensslhelpers/OpensslTypes.h"
#include "zuv/appraisal/EarKeys.hpp"
#include "zuv/host/Result.hpp"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace movra::zuv::appraisal {

// base64url of bytes, without padding.
std::string base64Url(std::span<const uint8_t> bytes);
std::string base64Url(std::string_view text);
// Appends base64url of bytes, without padding, to text.
void appendBase64Url(std::string& text, std::span<const uint8_t> bytes);
void appendBase64Url(std::string& text, std::string_view bytes);

// Whether key is an EC key on P-256.
bool isP256(const EVP_PKEY& key);

// The public key and key id of a P-256 key (private or public). Error: InvalidArgument when its
// point cannot be read.
host::Result<EarPublicKey> earPublicKeyOf(const EVP_PKEY& key);

// The private key of pem. Error: InvalidArgument when pem holds no readable private key (an
// encrypted one included) or the key is not an EC key on P-256.
host::Result<openssl::EvpPkeyPtr> readP256SigningKey(std::string_view pem);

// ECDSA P-256 with SHA-256 over input, as r || s (32 bytes each). Error: UnexpectedAnswer.
host::Result<std::array<uint8_t, 64>> signEs256(EVP_PKEY& key, std::string_view input);

} // namespace movra::zuv::appraisal
