// Certification data whose PEM chain holds a NUL at telling places. The enclave stores a NUL after
// the data and every reader takes the chain as a NUL-terminated text, so what counts is the text
// before the first NUL: each row says what that text is and whether it is the whole PCK chain.
#pragma once

#include "testpki/QuoteBuilder.h"
#include "testpki/StandardPki.h"

#include <functional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

namespace movra::zuv::testpki {

struct NulPlacement {
    const char* name;
    // The certification data, made from the PKI's certificates.
    std::function<std::string(const StandardPki&)> certificationData;
    // The text before its first NUL: the chain every reader takes.
    std::function<std::string(const StandardPki&)> textBeforeNul;
    // Whether that text is the PCK certificate + intermediate CA + root CA chain, so that a quote
    // carrying it verifies as one carrying the chain alone does.
    bool readsAsWholeChain;
};

void PrintTo(const NulPlacement& row, std::ostream* out);

// No NUL, a NUL after the whole chain, a NUL and a fourth certificate after the whole chain, a
// leading NUL, a NUL between the root and the PCK certificate, a NUL inside the PCK certificate,
// and a NUL alone.
std::span<const NulPlacement> nulPlacements();

// The quote with its certification data (the last block of its signature data) replaced by `data`
// and both length fields set to match. No signature covers the certification data, so a quote that
// verified still does when the new data reads as the same chain.
Bytes withCertificationData(const Bytes& quote, std::string_view data);

} // namespace movra::zuv::testpki
