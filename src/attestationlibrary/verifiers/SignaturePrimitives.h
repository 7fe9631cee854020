#pragma once

#include "opensslhelpers/OpensslTypes.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace movra::zuv::tolm::parser {
class VerifyCallCache;
} // namespace movra::zuv::tolm::parser

namespace movra::zuv::kivo {

// Signature primitives. Every key is ECDSA on P-256 and every signature is ECDSA over SHA-256;
// nothing here consults a certificate's algorithm identifiers. Byte forms:
//   raw public key          64 bytes, X || Y, big-endian (quotes, JSON collateral)
//   certificate key bytes   65 bytes, 0x04 || X || Y (a certificate's subjectPublicKey)
//   raw signature           64 bytes, r || s, big-endian
//   DER signature           ECDSA-Sig-Value ::= SEQUENCE { r INTEGER, s INTEGER }
// No primitive throws on bad input; each failure is an empty result or false.

constexpr size_t RAW_PUBLIC_KEY_SIZE = 64;
constexpr size_t RAW_SIGNATURE_SIZE = 64;
constexpr size_t SHA256_SIZE = 32;

// SHA-256 of the bytes; an empty vector if the digest cannot be computed.
std::vector<uint8_t> sha256(std::span<const uint8_t> data);

// A P-256 public key from X || Y, or nothing when the bytes are not 64 long or do not describe a
// point on the curve. With a verify call's cache a key built before in the call from the same bytes
// is shared (one OpenSSL key, one more reference) instead of built again.
std::optional<openssl::EvpPkeyPtr> publicKeyFromRaw(std::span<const uint8_t> rawKey,
                                                    tolm::parser::VerifyCallCache* cache = nullptr);

// A P-256 public key from certificate key bytes: the first byte is skipped without inspection and
// the 64 bytes after it are read as X || Y. Shorter input gives nothing.
std::optional<openssl::EvpPkeyPtr> publicKeyFromCertificateBytes(std::span<const uint8_t> keyBytes,
                                                                 tolm::parser::VerifyCallCache* cache = nullptr);

// The DER encoding of r || s; empty when the input is not 64 bytes or the encoding fails.
std::vector<uint8_t> rawSignatureToDer(std::span<const uint8_t> rawSignature);

// ECDSA-with-SHA-256 verification of a DER signature over data.
bool verifyDerSignature(std::span<const uint8_t> derSignature, std::span<const uint8_t> data, EVP_PKEY* key);

// ECDSA verification of a DER signature over a 32-byte SHA-256 digest already computed: the same
// answer as verifyDerSignature over the bytes the digest was computed from.
bool verifyDerSignatureOverDigest(std::span<const uint8_t> derSignature, std::span<const uint8_t> digest,
                                  EVP_PKEY* key);

// ECDSA-with-SHA-256 verification of r || s over data; any length other than 64 is false.
bool verifyRawSignature(std::span<const uint8_t> rawSignature, std::span<const uint8_t> data, EVP_PKEY* key);

} // namespace movra::zuv::kivo
