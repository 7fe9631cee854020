/*
 * Carries three host calls into the trusted code and back. Each bridge copies the host record into
 * a local, checks the buffers named by that local, makes enclave copies, runs the trusted function
 * on them, then writes the result field and the outputs to the host. Later steps use the local
 * record and not the host's, so a host that changes its record meanwhile cannot alter a checked
 * pointer or size. The enclave buffers are owned by locals and are freed on every return.
 */
#include "enclave/trusted/CallBridges.h"

#include "enclave/trusted/BridgeBuffers.h"
#include "enclave/trusted/CollateralItems.h"
#include "enclave/trusted/EnclaveServices.h"
#include "enclave/trusted/FmspcAndCa.h"
#include "enclave/trusted/QuoteVerificationDriver.h"
#include "enclave/trusted/SupplementalDataFiller.h"
#include "zuv/JarnTypes.h"

#include <cstring>
#include <optional>

namespace movra::zuv::enclave {

namespace {

// Reads the record once into a local after checking that it lies outside the enclave.
template <typename Record>
bool readRecord(void* record, Record& local)
{
    // The whole record is checked here, which also covers the result field that writeResult()
    // stores later.
    if (record == nullptr || !isOutsideEnclave(record, sizeof(Record))) {
        return false;
    }
    // Keeps the processor from running the copy speculatively before the range check above has
    // settled.
    speculationBarrier();
    std::memcpy(&local, record, sizeof(Record));
    return true;
}

// Stores only the result field, at its offset in the host record, so the other host fields stay as
// they are. The record must have passed readRecord() first.
template <typename Record>
void writeResult(void* record, EnclaveError result)
{
    const auto value = static_cast<uint32_t>(result);
    std::memcpy(static_cast<uint8_t*>(record) + offsetof(Record, result), &value, sizeof(value));
}

// The deep copy of the collateral items into one enclave buffer, back to back in record order;
// each pointer of the enclave record is replaced by its copy's address (null for an empty item).
// Every item's range and the total size are checked before anything is allocated.
uint32_t copyCollateralItems(CollateralRecord& enclaveRecord, EnclaveBuffer& itemsBuffer)
{
    // These items belong to the enclave's copy of the record, so both loops below see the same
    // pointers and sizes.
    const auto items = writableCollateralItems(enclaveRecord);
    uint64_t total = 0;
    for (const JarnCollateralItem* item : items) {
        if (item->data == nullptr || item->size == 0) {
            continue;
        }
        if (!isOutsideEnclave(item->data, item->size)) {
            return CALL_ERROR_INVALID_PARAMETER;
        }
        // Tested before adding, since an unsigned sum would wrap to a small total and the buffer
        // would be too short for the items.
        if (total > UINT64_MAX - item->size) {
            return CALL_ERROR_INVALID_PARAMETER;
        }
        total += item->size;
    }
    if (total > SIZE_MAX) {
        return CALL_ERROR_INVALID_PARAMETER;
    }
    // When all items are empty nothing is allocated, and the second loop only sets pointers to
    // null.
    if (total != 0) {
        itemsBuffer.reset(static_cast<uint8_t*>(allocateEnclaveMemory(static_cast<size_t>(total))));
        if (!itemsBuffer) {
            return CALL_ERROR_OUT_OF_MEMORY;
        }
    }
    // Sizes 100, 0 and 50 give a total of 150: the first item lands at offset 0, the second
    // becomes null, and the third lands at offset 100 with exactly 50 bytes left.
    size_t offset = 0;
    for (JarnCollateralItem* item : items) {
        if (item->data == nullptr || item->size == 0) {
            // An item of size 0 may still carry a host address; clearing it keeps that address
            // from reaching the trusted code.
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

// The host buffers of a call, each checked to lie outside the enclave.
struct FmspcCaBuffers {
    HostSource quote;
    HostDestination fmspc;
    HostDestination caType;
};

// Fails as a whole if one range overlaps the enclave. Null pointers pass and become empty buffers,
// so it is the trusted function that sees a missing argument as null.
std::optional<FmspcCaBuffers> hostBuffers(const FmspcCaCallArgs& args)
{
    const auto quote = HostSource::outside(args.quote, args.quoteSize);
    const auto fmspc = HostDestination::outside(args.fmspc, args.fmspcSize);
    const auto caType = HostDestination::outside(args.caType, args.caTypeSize);
    if (!quote || !fmspc || !caType) {
        return std::nullopt;
    }
    return FmspcCaBuffers{*quote, *fmspc, *caType};
}

struct VerifyQuoteBuffers {
    HostSource quote;
    HostSource collateral;
    HostDestination expirationStatus;
    HostDestination verdict;
    HostDestination reportInfo; // in/out
    HostDestination supplemental;
};

std::optional<VerifyQuoteBuffers> hostBuffers(const VerifyQuoteCallArgs& args)
{
    const auto quote = HostSource::outside(args.quote, args.quoteSize);
    // The record names no size for the collateral, so the fixed size of its structure is what gets
    // checked.
    const auto collateral = HostSource::outside(args.collateral, sizeof(CollateralRecord));
    const auto expirationStatus = HostDestination::outside(args.collateralExpirationStatus, sizeof(uint32_t));
    const auto verdict = HostDestination::outside(args.verdict, sizeof(uint32_t));
    const auto reportInfo = HostDestination::outside(args.reportInfo, sizeof(VerifierReportInfo));
    const auto supplemental = HostDestination::outside(args.supplementalData, args.supplementalDataSize);
    if (!quote || !collateral || !expirationStatus || !verdict || !reportInfo || !supplemental) {
        return std::nullopt;
    }
    return VerifyQuoteBuffers{*quote, *collateral, *expirationStatus, *verdict, *reportInfo, *supplemental};
}

} // namespace

uint32_t bridgeExtractFmspcAndCa(void* record)
{
    FmspcCaCallArgs args;
    if (!readRecord(record, args)) {
        return CALL_ERROR_INVALID_PARAMETER;
    }
    const std::optional<FmspcCaBuffers> host = hostBuffers(args);
    if (!host) {
        return CALL_ERROR_INVALID_PARAMETER;
    }
    // The range checks must settle before host memory is read through the checked pointers.
    speculationBarrier();
    InputCopy quote;
    OutputCopy fmspc;
    OutputCopy caType;
    uint32_t status = CALL_SUCCESS;
    // Stores each step's status and tells whether it succeeded; the && chain below stops at the
    // first failure, so status then holds that step's error.
    const auto made = [&status](uint32_t step) { return (status = step) == CALL_SUCCESS; };
    if (!(made(quote.copyIn(host->quote)) && made(fmspc.zeroed(host->fmspc)) && made(caType.zeroed(host->caType)))) {
        return status;
    }
    const EnclaveError result = jarnExtractFmspcAndCa(quote.data(), args.quoteSize, fmspc.data(), args.fmspcSize,
                                                      reinterpret_cast<char*>(caType.data()), args.caTypeSize);
    // The trusted result goes into the record even when it is an error; the bridge's own return
    // value only tells whether the call was carried out. It is written before the outputs, so a
    // failed copy out leaves it already set.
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
    const auto host = HostDestination::outside(args.size, sizeof(uint32_t));
    if (!host) {
        return CALL_ERROR_INVALID_PARAMETER;
    }
    speculationBarrier();
    OutputCopy size;
    // A null size pointer leaves the buffer empty, and the trusted function is then called with
    // null.
    if (const uint32_t status = size.zeroed(*host); status != CALL_SUCCESS) {
        return status;
    }
    const EnclaveError result = jarnGetSupplementalDataSize(reinterpret_cast<uint32_t*>(size.data()));
    writeResult<SupplementalSizeCallArgs>(record, result);
    return size.copyOut() ? CALL_SUCCESS : CALL_ERROR_UNEXPECTED;
}

uint32_t bridgeVerifyQuote(void* record)
{
    VerifyQuoteCallArgs args;
    if (!readRecord(record, args)) {
        return CALL_ERROR_INVALID_PARAMETER;
    }
    const std::optional<VerifyQuoteBuffers> host = hostBuffers(args);
    if (!host) {
        return CALL_ERROR_INVALID_PARAMETER;
    }
    speculationBarrier();
    // The copies in record order, then the collateral items; the first that fails ends the call,
    // and what was made is freed.
    InputCopy quote;
    // Copies only the collateral structure; its item pointers still refer to host memory until
    // copyCollateralItems() replaces them.
    InputCopy collateral;
    OutputCopy reportInfo;
    OutputCopy expirationStatus;
    OutputCopy verdict;
    OutputCopy supplemental;
    uint32_t status = CALL_SUCCESS;
    const auto made = [&status](uint32_t step) { return (status = step) == CALL_SUCCESS; };
    if (!(made(quote.copyIn(host->quote)) && made(collateral.copyIn(host->collateral)) &&
          made(reportInfo.copiedIn(host->reportInfo)) && made(expirationStatus.zeroed(host->expirationStatus)) &&
          made(verdict.zeroed(host->verdict)) && made(supplemental.zeroed(host->supplemental)))) {
        return status;
    }
    // Must live until the trusted call returns, because the item pointers in the enclave
    // collateral point into it.
    EnclaveBuffer itemsBuffer;
    auto* const enclaveCollateral = reinterpret_cast<CollateralRecord*>(collateral.data());
    if (enclaveCollateral != nullptr && !made(copyCollateralItems(*enclaveCollateral, itemsBuffer))) {
        return status;
    }

    const EnclaveError result = verifyQuoteWithCollateral(
        quote.data(), args.quoteSize, enclaveCollateral, args.expirationCheckDate,
        reinterpret_cast<uint32_t*>(expirationStatus.data()), reinterpret_cast<uint32_t*>(verdict.data()),
        reinterpret_cast<VerifierReportInfo*>(reportInfo.data()), args.supplementalDataSize, supplemental.data());
    writeResult<VerifyQuoteCallArgs>(record, result);
    // The copies run in this order and stop at the first failure, so outputs before the failed one
    // have already reached the host.
    if (!expirationStatus.copyOut() || !verdict.copyOut() || !reportInfo.copyOut() || !supplemental.copyOut()) {
        return CALL_ERROR_UNEXPECTED;
    }
    return CALL_SUCCESS;
}

} // namespace movra::zuv::enclave
