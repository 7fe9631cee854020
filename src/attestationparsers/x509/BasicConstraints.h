// The basic constraints extension of a certificate, decoded from its DER.
#pragma once

#include "attestationparsers/x509/Extension.h"

#include <cstdint>
#include <optional>
#include <span>

namespace movra::zuv::tolm::parser::x509 {

// BasicConstraints ::= SEQUENCE { cA BOOLEAN DEFAULT FALSE, pathLenConstraint INTEGER (0..MAX) OPTIONAL }
struct BasicConstraints {
    bool isCa = false;
    // The path length constraint, when given.
    std::optional<uint64_t> pathLength;
};

// The value when the input is exactly one DER BasicConstraints: cA left out when FALSE and the
// octet FF when TRUE, pathLenConstraint a non-negative INTEGER in its shortest form that fits 64
// bits, nothing else inside or after. Absent for anything else.
std::optional<BasicConstraints> decodeBasicConstraints(std::span<const uint8_t> der);

// The decoded value of the one basic constraints extension of the list; absent when the list has
// none, more than one, or one whose encoded value does not decode.
std::optional<BasicConstraints> findBasicConstraints(std::span<const Extension> extensions);

} // namespace movra::zuv::tolm::parser::x509
