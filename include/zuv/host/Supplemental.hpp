// The supplemental data record that a verification returns, decoded.
#pragma once

#include "zuv/JarnTypes.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace movra::zuv::host {

using SupplementalBytes = std::array<uint8_t, JARN_SUPPLEMENTAL_DATA_SIZE>;

// The fields of the 120-byte record (integers little-endian on the wire, dates in epoch seconds).
struct SupplementalFacts {
    uint32_t version = 0;
    int64_t earliestIssueDate = 0; // earliest issue date over the collateral
    int64_t tcbLevelDate = 0;      // the earlier tcbDate of the platform's and the QE's TCB levels
    uint32_t pckCrlNumber = 0;
    uint32_t rootCaCrlNumber = 0;
    uint32_t tcbEvaluationDataNumber = 0;
    std::array<uint8_t, 48> rootKeyId{}; // SHA-384 of the root CA certificate's public key bytes
    std::array<uint8_t, 16> ppid{};
    std::array<uint8_t, 16> cpuSvn{};
    uint16_t pceSvn = 0;
    uint16_t pceId = 0;

    bool operator==(const SupplementalFacts&) const = default;
};

// The record as returned and its decoded fields.
struct SupplementalRecord {
    SupplementalBytes bytes{};
    SupplementalFacts facts;
};

// Decodes the record's wire layout; every byte pattern decodes.
SupplementalFacts decodeSupplemental(std::span<const uint8_t, JARN_SUPPLEMENTAL_DATA_SIZE> bytes) noexcept;

// The facts as one compact JSON object: {"version":n,"earliestIssueDate":ISO,"earliestIssueDateSeconds":n,
// "tcbLevelDate":ISO,"tcbLevelDateSeconds":n,"pckCrlNumber":n,"rootCaCrlNumber":n,
// "tcbEvaluationDataNumber":n,"rootKeyId":HEX,"ppid":HEX,"cpuSvn":HEX,"pceSvn":n,"pceId":HEX}.
std::string supplementalFactsJson(const SupplementalFacts& facts);

} // namespace movra::zuv::host
