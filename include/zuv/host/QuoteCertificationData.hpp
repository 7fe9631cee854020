// Where a quote's certification data (normally the PEM PCK certificate chain) sits, found on the
// host from the quote bytes by the same reader of the quote's framing that the enclave's quote
// parser uses. Finding it proves nothing about the chain: only the enclave judges it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace movra::zuv::host {

// The certification data type of a PEM PCK certificate chain.
inline constexpr uint16_t PCK_CHAIN_CERTIFICATION_DATA = 5;

struct QuoteCertificationData {
    uint16_t type = 0;
    std::span<const uint8_t> data; // within the quote's bytes
};

// The certification data of a version-3 quote whose signature data length and two length-prefixed
// blocks (QE authentication data, then certification data) fill the quote exactly, as the enclave's
// parser reads them; nullopt for any other input, which the enclave's parser refuses as well
// (layout and framing rules in docs/quote-format.md). A quote that the QE authentication data ends
// has no certification data: type 0 and an empty view, as the parser reports it.
std::optional<QuoteCertificationData> findCertificationData(std::span<const uint8_t> quote) noexcept;

// The PEM PCK certificate chain in certification data, read as the enclave reads it: as a
// NUL-terminated text, so the bytes before the first NUL (all of them when none is NUL). Whatever
// follows a NUL inside the data is no part of the chain.
std::string_view pckChainText(std::span<const uint8_t> certificationData) noexcept;

} // namespace movra::zuv::host
