// Deterministic mutations of a DER encoding, for the differential tests of the fast decoders: each
// function gives the variants of one valid encoding that a decoder must decline or read exactly as
// the general decoder reads them.
#pragma once

#include <cstdint>
#include <vector>

namespace movra::zuv::testpki {

using MutantList = std::vector<std::vector<uint8_t>>;

// Every octet changed in five ways: lowest and highest bit flipped, zero, all ones, and a value from
// a generator with a fixed seed (values equal to the original or to an earlier one left out).
MutantList octetMutations(const std::vector<uint8_t>& der);

// Every element (in pre-order) written once with each other length: long form with a leading zero
// octet, indefinite (with end-of-contents octets), one too large, one too small. The input must be
// one DER element.
MutantList lengthMutations(const std::vector<uint8_t>& der);

// Every proper prefix, and the whole followed by 00, 00 00, 30 00 and by itself.
MutantList cutsAndAdditions(const std::vector<uint8_t>& der);

// Every X.509 extension (a SEQUENCE of OBJECT IDENTIFIER, optional BOOLEAN, OCTET STRING) written
// once with each other critical flag: left out, FF (TRUE), 01 (TRUE in BER only) and 00 (an
// explicit FALSE, which DER forbids). The enclosing lengths are written anew. The input must be one
// DER element.
MutantList criticalFlagMutations(const std::vector<uint8_t>& der);

} // namespace movra::zuv::testpki
