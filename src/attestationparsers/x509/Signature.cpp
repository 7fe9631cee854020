/*
 * Holds an ECDSA signature both as DER bytes and as the r and s inside them. The constructor from
 * a bit string decodes its own copy of the bytes and throws when that fails.
 */
#include "attestationparsers/x509/Signature.h"

#include "attestationparsers/ParserExceptions.h"
#include "attestationparsers/x509/OpensslReaders.h"

#include <utility>

namespace movra::zuv::tolm::parser::x509 {

// ECDSA-Sig-Value ::= SEQUENCE { r INTEGER, s INTEGER }
Signature::Signature(const ASN1_BIT_STRING& signature) : rawDer_(asn1StringBytes(signature))
{
    // rawDer_ is already filled by the initialiser list, so the decoder reads the stored bytes.
    std::optional<EcdsaSignatureParts> parts = decodeEcdsaSignature(rawDer_);
    if (!parts) {
        throw FormatException("Invalid certificate signature value: NULL");
    }
    r_ = std::move(parts->r);
    s_ = std::move(parts->s);
}

// The caller must keep the three consistent: rawDer is not decoded here to compare it with r and
// s.
Signature::Signature(std::vector<uint8_t> rawDer, std::vector<uint8_t> r, std::vector<uint8_t> s)
    : rawDer_(std::move(rawDer)), r_(std::move(r)), s_(std::move(s))
{
}

bool Signature::operator==(const Signature& other) const
{
    return rawDer_ == other.rawDer_ && r_ == other.r_ && s_ == other.s_;
}

const std::vector<uint8_t>& Signature::getRawDer() const
{
    return rawDer_;
}

const std::vector<uint8_t>& Signature::getR() const
{
    return r_;
}

const std::vector<uint8_t>& Signature::getS() const
{
    return s_;
}

} // namespace movra::zuv::tolm::parser::x509
