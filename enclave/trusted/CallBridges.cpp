#include "enclave/trusted/CallBridges.h"

#include "enclave/trusted/CollateralItems.h"
#include "enclave/trusted/EnclaveServices.h"
#include "enclave/trusted/FmspcAndCa.h"
#include "enclave/trusted/QuoteVerificationDriver.h"
#include "enclave/trusted/SupplementalDataFiller.h"
#include "zuv/JarnTypes.h"

#include <cstring>
#include <vector>

namespace movra::zuv::enclave {

namespace {

// An enclave copy of a host buffer. A null pointer or a zero size gives no copy (and a null
// pointer to the trusted side); in-buffers are copied in, out-buffers start zeroed.
class EnclaveCopy {
public:
    // CALL_SUCCESS, _OUT_OF_MEMORY or _UNEXPECTED (a failed copy).
    uint32_t prepare(const void* hostBuffer, size_t size, bool copyIn)
    {
        hostBuffer_ = hostBuffer;
        size_ = size;
        if (hostBuffer == nullptr || size == 0) {
            return CALL_SUCCESS;
        }
        buffer_.reset(static_cast<uint8_t*>(allocateEnclaveMemory(size)));
        if (!buffer_) {
            return CALL_ERROR_OUT_OF_MEMORY;
        }
        if (!copyIn) {
            std::memset(buffer_.get(), 0, size);
            return CALL_SUCCESS;
        }
        return boundedCopy(buffer_.get(), size, hostBuffer, size) ? CALL_SUCCESS : CALL_ERROR_UNEXPECTED;
    }

    // Copies the enclave buffer back to the host buffer it came from.
    bool copyOut() const
    {
        return !buffer_ || boundedCopy(const_cast<void*>(hostBuffer_), size_, buffer_.get(), size_);
    }

    uint8_t* get() const { return buffer_.get(); }

private:
    const void* hostBuffer_ = nullptr;
    size_t size_ = 0;
    EnclaveBuffer buffer_;
};

// A non-null host buffer must not overlap the enclave over its stated size.
bool outsideOrNull(const void* buffer, size_t size)
{
    return buffer == nullptr || isOutsideEnclave(buffer, size);
}

// Reads the record once into a local after checking that it lies outside the enclave.
template <typename Record>
bool readRecord(void* record, Record& local)
{
    if (record == nullptr || !isOutsideEnclave(record, sizeof(Record))) {
        return false;
    }
    speculationBarrier();
    std::memcpy(&local, record, sizeof(Record));
    return true;
}

template <typename Record>
void writeResult(void* record, EnclaveError result)
{
    const auto value = static_cast<uint32_t>(result);
    std::memcpy(static_cast<uint8_t*>(record) + offsetof(Record, result), &value, sizeof(value));
}

// The deep copy of the collateral items into one enclave buffer, back to back in record order;
// each pointer of the enclave record is replaced by its copy's address (null for an empty item).
uint32_t copyCollateralItems(CollateralRecord& enclaveRecord, EnclaveBuffer& itemsBuffer)
{
    const auto items = collateralItems(enclaveRecord);
    uint64_t total = 0;
    for (const JarnCollateralItem* item : items) {
        if (item->data == nullptr || item->size == 0) {
            continue;
        }
        if (!isOutsideEnclave(item->data, item->size)) {
            return CALL_ERROR_INVALID_PARAMETER;
        }
        if (total > UINT64_MAX - item->size) {
            return CALL_ERROR_INVALID_PARAMETER;
        }
        total += item->size;
    }
    if (total > SIZE_MAX) {
        return CALL_ERROR_INVALID_PARAMETER;
    }
    if (total != 0) {
        itemsBuffer.reset(static_cast<uint8_t*>(allocateEnclaveMemory(static_cast<size_t>(total))));
        if (!itemsBuffer) {
            return CALL_ERROR_OUT_OF_MEMORY;
        }
    }
    size_t offset = 0;
    for (const JarnCollateralItem* constItem : items) {
        auto* item = const_cast<JarnCollateralItem*>(constItem);
        if (item->data == nullptr || item->size == 0) {
            item->data = nullptr;
            continue;
        }
        uint8_t* copy = itemsBuffer.get() + offset;
        if (!boundedCopy(copy, static_cast<size_t>(total) - offset, item->data, item->size)) {
            return CALL_ERROR_UNEXPECTED;
        }
        item->data = reinterpret_cast<const char*>(copy);
        offset += item->size;
    }
    return CALL_SUCCESS;
}

} // namespace

uint32_t bridgeExtractFmspcAndCa(void* record)
{
    FmspcCaCallArgs args;
    if (!readRecord(record, args)) {
        return CALL_ERROR_INVALID_PARAMETER;
    }
    if (!outsideOrNull(args.quote, args.quoteSize) || !outsideOrNull(args.fmspc, args.fmspcSize) ||
        !outsideOrNull(args.caType, args.caTypeSize)) {
        return CALL_ERROR_INVALID_PARAMETER;
    }
    speculationBarrier();
    EnclaveCopy quote;
    EnclaveCopy fmspc;
    EnclaveCopy caType;
    for (const uint32_t status :
         {quote.prepare(args.quote, args.quoteSize, true), fmspc.prepare(args.fmspc, args.fmspcSize, false),
          caType.prepare(args.caType, args.caTypeSize, false)}) {
        if (status != CALL_SUCCESS) {
            return status;
        }
    }
    const EnclaveError result = jarnExtractFmspcAndCa(quote.get(), args.quoteSize, fmspc.get(), args.fmspcSize,
                                                      reinterpret_cast<char*>(caType.get()), args.caTypeSize);
    writeResult<FmspcCaCallArgs>(record, result);
    if (!fmspc.copyOut() || !caType.copyOut()) {
        return CALL_ERROR_UNEXPECTED;
    }
    return CALL_SUCCESS;
}

uint32_t bridgeGetSupplementalDataSize(void* record)
{
    SupplementalSizeCallArgs args;
    if (!readRecord(record, args)) {
        return CALL_ERROR_INVALID_PARAMETER;
    }
    if (!outsideOrNull(args.size, sizeof(uint32_t))) {
        return CALL_ERROR_INVALID_PARAMETER;
    }
    speculationBarrier();
    EnclaveCopy size;
    if (const uint32_t status = size.prepare(args.size, sizeof(uint32_t), false); status != CALL_SUCCESS) {
        return status;
    }
    const EnclaveError result = jarnGetSupplementalDataSize(reinterpret_cast<uint32_t*>(size.get()));
    writeResult<SupplementalSizeCallArgs>(record, result);
    return size.copyOut() ? CALL_SUCCESS : CALL_ERROR_UNEXPECTED;
}

uint32_t bridgeVerifyQuote(void* record)
{
    VerifyQuoteCallArgs args;
    if (!readRecord(record, args)) {
        return CALL_ERROR_INVALID_PARAMETER;
    }
    if (!outsideOrNull(args.quote, args.quoteSize) || !outsideOrNull(args.collateral, sizeof(CollateralRecord)) ||
        !outsideOrNull(args.collateralExpirationStatus, sizeof(uint32_t)) ||
        !outsideOrNull(args.verdict, sizeof(uint32_t)) || !outsideOrNull(args.reportInfo, sizeof(VerifierReportInfo)) ||
        !outsideOrNull(args.supplementalData, args.supplementalDataSize)) {
        return CALL_ERROR_INVALID_PARAMETER;
    }
    speculationBarrier();
    EnclaveCopy quote;
    EnclaveCopy collateral;
    EnclaveCopy reportInfo;
    EnclaveCopy expirationStatus;
    EnclaveCopy verdict;
    EnclaveCopy supplemental;
    for (const uint32_t status : {quote.prepare(args.quote, args.quoteSize, true),
                                  collateral.prepare(args.collateral, sizeof(CollateralRecord), true),
                                  reportInfo.prepare(args.reportInfo, sizeof(VerifierReportInfo), true),
                                  expirationStatus.prepare(args.collateralExpirationStatus, sizeof(uint32_t), false),
                                  verdict.prepare(args.verdict, sizeof(uint32_t), false),
                                  supplemental.prepare(args.supplementalData, args.supplementalDataSize, false)}) {
        if (status != CALL_SUCCESS) {
            return status;
        }
    }
    EnclaveBuffer itemsBuffer;
    auto* enclaveCollateral = reinterpret_cast<CollateralRecord*>(collateral.get());
    if (enclaveCollateral != nullptr) {
        if (const uint32_t status = copyCollateralItems(*enclaveCollateral, itemsBuffer); status != CALL_SUCCESS) {
            return status;
        }
    }

    const EnclaveError result = verifyQuoteWithCollateral(
        quote.get(), args.quoteSize, enclaveCollateral, args.expirationCheckDate,
        reinterpret_cast<uint32_t*>(expirationStatus.get()), reinterpret_cast<uint32_t*>(verdict.get()),
        reinterpret_cast<VerifierReportInfo*>(reportInfo.get()), args.supplementalDataSize, supplemental.get());
    writeResult<VerifyQuoteCallArgs>(record, result);
    if (!expirationStatus.copyOut() || !verdict.copyOut() || !reportInfo.copyOut() || !supplemental.copyOut()) {
        return CALL_ERROR_UNEXPECTED;
    }
    return CALL_SUCCESS;
}

} // namespace movra::zuv::enclave
