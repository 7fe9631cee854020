#include "zuv/host/Supplemental.hpp"

#include <algorithm>
#include <cstddef>

namespace movra::zuv::host {

namespace {

// Reads an unsigned little-endian integer of sizeof(T) bytes at offset.
template <typename T>
T readLittleEndian(std::span<const uint8_t, JARN_SUPPLEMENTAL_DATA_SIZE> bytes, size_t offset) noexcept
{
    uint64_t value = 0;
    for (size_t i = sizeof(T); i > 0; --i) {
        value = (value << 8) | bytes[offset + i - 1];
    }
    return static_cast<T>(value);
}

template <size_t Size>
std::array<uint8_t, Size> readBytes(std::span<const uint8_t, JARN_SUPPLEMENTAL_DATA_SIZE> bytes, size_t offset) noexcept
{
    std::array<uint8_t, Size> field{};
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), Size, field.begin());
    return field;
}

} // namespace

// Layout (offsets of SupplementalData in zuv/JarnTypes.h):
//   0 version u32 | 4 reserved u32 | 8 earliest issue date i64 | 16 TCB level date i64
//   24 PCK CRL number u32 | 28 root CA CRL number u32 | 32 TCB evaluation data number u32
//   36 root key ID [48] | 84 PPID [16] | 100 CPU SVN [16] | 116 PCE SVN u16 | 118 PCE ID u16
SupplementalFacts decodeSupplemental(std::span<const uint8_t, JARN_SUPPLEMENTAL_DATA_SIZE> bytes) noexcept
{
    SupplementalFacts facts;
    facts.version = readLittleEndian<uint32_t>(bytes, offsetof(SupplementalData, version));
    facts.earliestIssueDate =
        static_cast<int64_t>(readLittleEndian<uint64_t>(bytes, offsetof(SupplementalData, earliestIssueDate)));
    facts.tcbLevelDate =
        static_cast<int64_t>(readLittleEndian<uint64_t>(bytes, offsetof(SupplementalData, tcbLevelDate)));
    facts.pckCrlNumber = readLittleEndian<uint32_t>(bytes, offsetof(SupplementalData, pckCrlNumber));
    facts.rootCaCrlNumber = readLittleEndian<uint32_t>(bytes, offsetof(SupplementalData, rootCaCrlNumber));
    facts.tcbEvaluationDataNumber =
        readLittleEndian<uint32_t>(bytes, offsetof(SupplementalData, tcbEvaluationDataNumber));
    facts.rootKeyId = readBytes<48>(bytes, offsetof(SupplementalData, rootKeyId));
    facts.ppid = readBytes<16>(bytes, offsetof(SupplementalData, ppid));
    facts.cpuSvn = readBytes<16>(bytes, offsetof(SupplementalData, cpuSvn));
    facts.pceSvn = readLittleEndian<uint16_t>(bytes, offsetof(SupplementalData, pceSvn));
    facts.pceId = readLittleEndian<uint16_t>(bytes, offsetof(SupplementalData, pceId));
    return facts;
}

} // namespace movra::zuv::host
