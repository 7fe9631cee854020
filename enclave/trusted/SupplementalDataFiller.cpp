/*
 * Builds the supplemental record for a quote and wipes it whole when a step fails.
 * fillSupplementalData guards the pointers, zeroes the buffer and calls fill inside a try block.
 * fill checks the collateral and certificates first, then writes field by field through the put
 * helpers, bounded copies and a hash. The fields go in at the offsetof positions of
 * SupplementalData, so the layout of that struct is the record's format.
 */
#include "enclave/trusted/SupplementalDataFiller.h"

#include "attestationparsers/json/EnclaveIdentityV2.h"
#include "attestationparsers/json/IsoDate.h"
#include "enclave/trusted/EnclaveServices.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>

namespace movra::zuv::enclave {

namespace {

using tolm::parser::json::TcbInfo;
using tolm::parser::json::TcbLevel;

constexpr size_t PPID_SIZE = 16;
constexpr size_t CPU_SVN_SIZE = 16;
constexpr size_t ROOT_KEY_ID_SIZE = 48;

// Shifts make the byte order independent of the host's, and storing single bytes needs no
// alignment at the offset: 0x1234 is stored as 34 12.
void putU16(uint8_t* record, size_t offset, uint16_t value)
{
    record[offset] = static_cast<uint8_t>(value);
    record[offset + 1] = static_cast<uint8_t>(value >> 8);
}

void putU32(uint8_t* record, size_t offset, uint32_t value)
{
    for (size_t i = 0; i < 4; ++i) {
        record[offset + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// The value is shifted as unsigned bits, so a negative number keeps its two's complement form: -1
// becomes eight FF bytes.
void putI64(uint8_t* record, size_t offset, int64_t value)
{
    const auto bits = static_cast<uint64_t>(value);
    for (size_t i = 0; i < 8; ++i) {
        record[offset + i] = static_cast<uint8_t>(bits >> (8 * i));
    }
}

// The "tcbDate" of the first QE identity level (document order) whose ISV SVN the QE reaches; 0 when none.
int64_t qeLevelDate(const kivo::EnclaveIdentityV2& identity, uint16_t qeReportIsvSvn)
{
    for (const auto& level : identity.getTcbLevels()) {
        // Taking the first match gives the best level only while the list runs from high to low:
        // with levels 8, 6 and 2, a QE at 7 gets the date of level 6.
        if (level.isvsvn <= qeReportIsvSvn) {
            auto calendar = level.tcbDate;
            return tolm::parser::json::calendarToTime(calendar);
        }
    }
    return 0;
}

// The "tcbDate" of the first platform level (greatest first) that the PCK TCB reaches; 0 when none.
int64_t platformLevelDate(const TcbInfo& tcbInfo, const tolm::parser::x509::Tcb& platform)
{
    for (const TcbLevel& level : tcbInfo.getTcbLevels()) {
        // The PCE SVN and every component must reach the level; a surplus in one does not make up
        // for another. A level asking for PCE SVN 10 and 5 in a component is passed over by a
        // platform with 11 and 4.
        bool reaches = platform.getPceSvn() >= level.getPceSvn();
        for (uint32_t index = 0; reaches && index < TcbLevel::COMPONENT_COUNT; ++index) {
            reaches = platform.getComponentSvn(index) >= level.getComponentSvn(index);
        }
        if (reaches) {
            return level.getTcbDate();
        }
    }
    return 0;
}

// Writes straight to digest, which must have room for 48 bytes. An unexpected length counts as
// failure too.
bool sha384(std::span<const uint8_t> data, uint8_t* digest)
{
    unsigned int length = 0;
    return EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha384(), nullptr) == 1 &&
           length == ROOT_KEY_ID_SIZE;
}

// Returns at the first fault, possibly with some fields already written, and lets exceptions
// through; fillSupplementalData handles both.
EnclaveError fill(const kivo::CertificateChain& pckChain, uint16_t qeReportIsvSvn, const CallCollateral& collateral,
                  int64_t earliestIssueDate, uint8_t* record)
{
    if (!collateral.tcbInfo || collateral.tcbInfo->getVersion() != TcbInfo::VERSION_2) {
        return JARN_ERR_TCBINFO_UNSUPPORTED_FORMAT;
    }
    const TcbInfo& tcbInfo = *collateral.tcbInfo;
    // The cast also yields null when no identity is held, so a missing identity and one of another
    // type end in the same error.
    const auto* qeIdentity = dynamic_cast<const kivo::EnclaveIdentityV2*>(collateral.qeIdentity.get());
    if (qeIdentity == nullptr || qeIdentity->getVersion() != 2) {
        return JARN_ERR_QEIDENTITY_UNSUPPORTED_FORMAT;
    }
    if (!collateral.rootCaCrl.decoded || !collateral.pckCrl.decoded) {
        return JARN_ERR_INVALID_PARAMETER;
    }
    const kivo::pckparser::CrlStore& rootCaCrl = collateral.rootCaCrl.store;
    const kivo::pckparser::CrlStore& pckCrl = collateral.pckCrl.store;
    const auto root = pckChain.getRootCertificate();
    const auto pckCertificate = pckChain.getPckCertificate();
    if (!root || !pckCertificate) {
        return JARN_ERR_INVALID_PCK_CERT;
    }
    const auto tcb = pckCertificate->getTcb();

    putU32(record, offsetof(SupplementalData, version), JARN_SUPPLEMENTAL_DATA_VERSION);
    putI64(record, offsetof(SupplementalData, earliestIssueDate), earliestIssueDate);
    putI64(record, offsetof(SupplementalData, tcbLevelDate), 0);

    // An empty list is a format error, unlike a list in which no level is reached, which gives
    // date 0.
    if (qeIdentity->getTcbLevels().empty()) {
        return JARN_ERR_QEIDENTITY_UNSUPPORTED_FORMAT;
    }
    const int64_t qeDate = qeLevelDate(*qeIdentity, qeReportIsvSvn);
    const int64_t platformDate = platformLevelDate(tcbInfo, tcb);
    // Only negative dates are failures. A 0 from either lookup passes and wins the minimum below,
    // so one unmatched side makes the stored level date 0.
    if (qeDate < 0 || platformDate < 0) {
        return JARN_ERR_UNEXPECTED;
    }
    putI64(record, offsetof(SupplementalData, tcbLevelDate), std::min(qeDate, platformDate));

    // CRL numbers are unsigned 32-bit values here, so the negative-number failure cannot arise.
    putU32(record, offsetof(SupplementalData, pckCrlNumber), pckCrl.getCrlNumber());
    putU32(record, offsetof(SupplementalData, rootCaCrlNumber), rootCaCrl.getCrlNumber());
    // The lower of the two numbers is recorded: 12 in the identity and 11 in the TCB information
    // give 11.
    putU32(record, offsetof(SupplementalData, tcbEvaluationDataNumber),
           std::min(qeIdentity->getTcbEvaluationDataNumber(), tcbInfo.getTcbEvaluationDataNumber()));

    if (!sha384(root->getPubKey(), record + offsetof(SupplementalData, rootKeyId))) {
        return JARN_ERR_UNEXPECTED;
    }
    const auto& ppid = pckCertificate->getPpid();
    if (ppid.size() != PPID_SIZE) {
        return JARN_ERR_PCK_CERT_UNSUPPORTED_FORMAT;
    }
    if (!boundedCopy(record + offsetof(SupplementalData, ppid), PPID_SIZE, ppid.data(), ppid.size())) {
        return JARN_ERR_UNEXPECTED;
    }
    const auto& cpuSvn = tcb.getCpuSvn();
    if (cpuSvn.size() != CPU_SVN_SIZE) {
        return JARN_ERR_PCK_CERT_UNSUPPORTED_FORMAT;
    }
    if (!boundedCopy(record + offsetof(SupplementalData, cpuSvn), CPU_SVN_SIZE, cpuSvn.data(), cpuSvn.size())) {
        return JARN_ERR_UNEXPECTED;
    }
    // Checked before the narrowing cast, which would otherwise turn 65536 into 0.
    if (tcb.getPceSvn() > UINT16_MAX) {
        return JARN_ERR_UNEXPECTED;
    }
    putU16(record, offsetof(SupplementalData, pceSvn), static_cast<uint16_t>(tcb.getPceSvn()));
    // The two PCE ID bytes as one little-endian number, the byte order of every integer in the
    // record; a missing byte reads as zero.
    const auto& pceId = pckCertificate->getPceId();
    // Bytes 01 02 give 0x0201, which putU16 stores as 01 02 again, so the certificate's byte order
    // survives.
    const uint16_t pceIdValue =
        static_cast<uint16_t>((pceId.size() > 0 ? pceId[0] : 0) | ((pceId.size() > 1 ? pceId[1] : 0) << 8));
    putU16(record, offsetof(SupplementalData, pceId), pceIdValue);
    return JARN_SUCCESS;
}

} // namespace

EnclaveError jarnGetSupplementalDataSize(uint32_t* size)
{
    if (size == nullptr || !isWithinEnclave(size, sizeof(*size))) {
        return JARN_ERR_INVALID_PARAMETER;
    }
    *size = JARN_SUPPLEMENTAL_DATA_SIZE;
    return JARN_SUCCESS;
}

// No exception leaves this function: whatever fill throws becomes JARN_ERR_UNEXPECTED. With a null
// argument the buffer is left untouched, as the check comes before the first memset.
EnclaveError fillSupplementalData(const kivo::CertificateChain* pckChain, uint16_t qeReportIsvSvn,
                                  const CallCollateral* collateral, int64_t earliestIssueDate,
                                  uint8_t* supplementalData)
{
    if (pckChain == nullptr || collateral == nullptr || supplementalData == nullptr) {
        return JARN_ERR_INVALID_PARAMETER;
    }
    // Bytes that fill does not write are therefore zero instead of old buffer contents.
    std::memset(supplementalData, 0, JARN_SUPPLEMENTAL_DATA_SIZE);
    EnclaveError error = JARN_ERR_UNEXPECTED;
    try {
        error = fill(*pckChain, qeReportIsvSvn, *collateral, earliestIssueDate, supplementalData);
    } catch (...) {
        error = JARN_ERR_UNEXPECTED;
    }
    if (error != JARN_SUCCESS) {
        std::memset(supplementalData, 0, JARN_SUPPLEMENTAL_DATA_SIZE);
    }
    return error;
}

} // namespace movra::zuv::enclave
