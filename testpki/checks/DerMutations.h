// Deterministic mutations of a DER encoding, for the differential tests of the fast decoders: each
// function gives the variants of one valid encoding that a decoder must decline or read exactly as
// the general decoder reads them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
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

// Every INTEGER written once with a needless leading octet (00 before a non-negative value, FF
// before a negative one), and every INTEGER that starts with the 00 its high bit needs written
// once without it (the value turns negative). The enclosing lengths are written anew. The input
// must be one DER element.
MutantList integerMutations(const std::vector<uint8_t>& der);

// The encoding with the elements inside one constructed element edited: `path` leads to it from
// the outermost element (empty for the outermost itself, {0} for its first element, {0, 5} for
// the sixth element of that one), `edit` gets the encodings of the elements inside it and may
// change, remove or insert encodings. Every enclosing length is written anew. The input must be
// one DER element and the path must lead to a constructed element.
std::vector<uint8_t> editElements(const std::vector<uint8_t>& der, const std::vector<size_t>& path,
                                  const std::function<void(MutantList&)>& edit);

} // namespace movra::zuv::testpki
