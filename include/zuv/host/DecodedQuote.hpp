// The fields of a quote's header and of the attested enclave's report body, read on the host from
// the quote bytes. They are the bytes the enclave verified, but reading them proves nothing: they
// can be trusted only when the verification of the same bytes succeeded.
#pragma once

#include "zuv/host/Result.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace movra::zuv::host {

// Header and body take the first 432 bytes; a quote is never shorter than 1020 bytes (with empty
// QE authentication and certification data).
inline constexpr size_t QUOTE_HEADER_SIZE = 48;
inline constexpr size_t REPORT_BODY_SIZE = 384;
inline constexpr size_t MINIMUM_QUOTE_SIZE = 1020;

struct QuoteHeader {
    uint16_t version = 0;
    uint16_t attestationKeyType = 0;
    uint16_t qeSvn = 0;
    uint16_t pceSvn = 0;
    std::array<uint8_t, 16> qeVendorId{};
    std::array<uint8_t, 20> userData{};

    bool operator==(const QuoteHeader&) const = default;
};

// The report body of the enclave the quote attests.
struct EnclaveReportBody {
    std::array<uint8_t, 16> cpuSvn{};
    uint32_t miscSelect = 0;
    std::array<uint8_t, 16> attributes{};
    std::array<uint8_t, 32> mrEnclave{};
    std::array<uint8_t, 32> mrSigner{};
    uint16_t isvProdId = 0;
    uint16_t isvSvn = 0;
    std::array<uint8_t, 64> reportData{};

    bool operator==(const EnclaveReportBody&) const = default;
};

struct DecodedQuote {
    QuoteHeader header;
    EnclaveReportBody body;

    bool operator==(const DecodedQuote&) const = default;
};

// Reads the header and the attested enclave's report body of a quote (layout in
// docs/quote-format.md; integers little-endian). Nothing is checked beyond the length: the version
// and every signature are the enclave's to judge. Error: InvalidArgument for fewer than
// MINIMUM_QUOTE_SIZE bytes.
Result<DecodedQuote> decodeQuote(std::span<const uint8_t> quote) noexcept;

} // namespace movra::zuv::host
