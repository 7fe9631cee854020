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

} // namespace movra::zuv::testpki
