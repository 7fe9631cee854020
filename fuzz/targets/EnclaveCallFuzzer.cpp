// Enclave call 2 (verify a quote) through the host interface, with one collateral text, the quote or
// the record's fields fuzzed and everything else taken from the build's valid sample set; the quote
// is also given to call 0. After every call the enclave heap must be empty again.
//
// Input: an 11-byte control header (missing bytes read as 0), then the data.
//   byte 0        what the data replaces: 0..6 the collateral item of that index (record order),
//                 7 the quote, 8 nothing (modulo 9)
//   byte 1        bit 0 supplemental data asked for | bit 1 a verifier report asked for
//                 bits 2-4 size of the replaced item: 0 the text and its NUL, 1 without the NUL,
//                 2 zero, 3 a null pointer (with selector 8: no collateral record), 4 half of the
//                 text, 5-7 as 0
//                 bit 5 the collateral version is byte 2 | bit 6 a supplemental size of 119
//                 bit 7 the check date is bytes 3-10
//   byte 2        the collateral version (bit 5)
//   bytes 3-10    the check date, int64 little-endian (bit 7)
// Every size given to the enclave stays within the host buffer behind it.
#include "SampleFiles.h"
#include "runtime/RuntimeAbi.h"
#include "zuv/JarnHost.h"
#include "zuv/JarnTypes.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

namespace {

using movra::zuv::fuzz::SampleSet;

constexpr size_t HEADER_SIZE = 11;
constexpr uint8_t SELECT_QUOTE = 7;
constexpr uint8_t SELECT_NOTHING = 8;

enum SizeMode : uint8_t { WITH_NUL = 0, WITHOUT_NUL = 1, ZERO = 2, NULL_POINTER = 3, HALF = 4 };

struct LoadedEnclave {
    JarnEnclave* enclave = nullptr;
    LoadedEnclave()
    {
        if (jarnEnclaveCreate(ZUV_VERIFICATION_ENCLAVE_PATH, &enclave) != JARN_HOST_SUCCESS) {
            std::abort();
        }
    }
    ~LoadedEnclave() { jarnEnclaveDestroy(enclave); }
    LoadedEnclave(const LoadedEnclave&) = delete;
    LoadedEnclave& operator=(const LoadedEnclave&) = delete;
};

JarnEnclave* enclave()
{
    static LoadedEnclave loaded;
    return loaded.enclave;
}

const SampleSet& sample()
{
    static const SampleSet set = movra::zuv::fuzz::readSampleSet(ZUV_SAMPLE_DIR);
    return set;
}

void requireEmptyHeap()
{
    ZuvRuntimeMemoryStats stats{};
    if (jarnEnclaveCall(enclave(), ZUV_RUNTIME_CALL_MEMORY_STATS, &stats) != CALL_SUCCESS || stats.inUseBytes != 0 ||
        stats.liveAllocations != 0) {
        std::abort();
    }
}

// Buffer and size of one text under a size mode; the buffer always ends with a NUL of its own.
struct SizedText {
    std::vector<char> buffer;
    uint32_t size = 0;
    bool null = false;

    SizedText(const std::string& text, uint8_t mode) : buffer(text.begin(), text.end())
    {
        buffer.push_back('\0');
        const auto length = static_cast<uint32_t>(text.size());
        switch (mode) {
        case WITHOUT_NUL:
            size = length;
            break;
        case ZERO:
            size = 0;
            break;
        case NULL_POINTER:
            null = true;
            size = length + 1;
            break;
        case HALF:
            size = length / 2;
            break;
        default:
            size = length + 1;
            break;
        }
    }
    const char* data() const { return null ? nullptr : buffer.data(); }
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    static_cast<void>(enclave());
    static_cast<void>(sample());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    uint8_t header[HEADER_SIZE] = {};
    std::memcpy(header, data, std::min(size, HEADER_SIZE));
    const std::span<const uint8_t> payload = size > HEADER_SIZE
                                                 ? std::span<const uint8_t>(data + HEADER_SIZE, size - HEADER_SIZE)
                                                 : std::span<const uint8_t>();
    if (payload.size() > 1u << 20) {
        return 0;
    }
    const uint8_t selector = static_cast<uint8_t>(header[0] % 9);
    const uint8_t flags = header[1];
    const uint8_t sizeMode = static_cast<uint8_t>((flags >> 2) & 7);
    const std::string fuzzedText(payload.begin(), payload.end());

    // The seven texts, one of them perhaps replaced, each with its size.
    std::vector<SizedText> texts;
    for (uint8_t item = 0; item < JARN_COLLATERAL_ITEM_COUNT; ++item) {
        texts.emplace_back(item == selector ? fuzzedText : sample().collateral[item],
                           item == selector ? sizeMode : uint8_t{WITH_NUL});
    }
    CollateralRecord collateral{};
    collateral.version = (flags & 0x20) != 0 ? header[2] : JARN_COLLATERAL_VERSION;
    JarnCollateralItem* items[] = {
        &collateral.pckCrlIssuerChain,  &collateral.rootCaCrl, &collateral.pckCrl,
        &collateral.tcbInfoIssuerChain, &collateral.tcbInfo,   &collateral.qeIdentityIssuerChain,
        &collateral.qeIdentity};
    for (size_t item = 0; item < texts.size(); ++item) {
        items[item]->data = texts[item].data();
        items[item]->size = texts[item].size;
    }

    std::vector<uint8_t> quote =
        selector == SELECT_QUOTE ? std::vector<uint8_t>(payload.begin(), payload.end()) : sample().quote;
    uint32_t quoteSize = static_cast<uint32_t>(quote.size());
    const uint8_t* quoteData = quote.data();
    if (selector == SELECT_QUOTE && sizeMode == ZERO) {
        quoteSize = 0;
    } else if (selector == SELECT_QUOTE && sizeMode == NULL_POINTER) {
        quoteData = nullptr;
    } else if (selector == SELECT_QUOTE && sizeMode == HALF) {
        quoteSize /= 2;
    }

    int64_t checkDate = movra::zuv::fuzz::SAMPLE_CHECK_TIME;
    if ((flags & 0x80) != 0) {
        std::memcpy(&checkDate, header + 3, sizeof(checkDate));
    }

    uint32_t expirationStatus = 0;
    uint32_t verdict = 0;
    std::array<uint8_t, JARN_SUPPLEMENTAL_DATA_SIZE> supplemental{};
    VerifierReportInfo reportInfo{};
    std::memset(reportInfo.nonce, 0x4E, sizeof(reportInfo.nonce));
    std::memset(reportInfo.targetInfo, 0x11, 32);

    VerifyQuoteCallArgs args{};
    args.quote = quoteData;
    args.quoteSize = quoteSize;
    args.collateral = selector == SELECT_NOTHING && sizeMode == NULL_POINTER ? nullptr : &collateral;
    args.expirationCheckDate = checkDate;
    args.collateralExpirationStatus = &expirationStatus;
    args.verdict = &verdict;
    args.reportInfo = (flags & 2) != 0 ? &reportInfo : nullptr;
    if ((flags & 1) != 0) {
        args.supplementalData = supplemental.data();
        args.supplementalDataSize = (flags & 0x40) != 0 ? JARN_SUPPLEMENTAL_DATA_SIZE - 1 : JARN_SUPPLEMENTAL_DATA_SIZE;
    }
    args.result = 0xFFFFFFFF;
    static_cast<void>(jarnEnclaveCall(enclave(), JARN_CALL_VERIFY_QUOTE, &args));
    if (args.result == JARN_SUCCESS && verdict > JARN_VERDICT_UNSPECIFIED) {
        std::abort();
    }
    requireEmptyHeap();

    if (selector == SELECT_QUOTE) {
        std::array<uint8_t, 6> fmspc{};
        std::array<char, 10> caType{};
        FmspcCaCallArgs fmspcArgs{};
        fmspcArgs.quote = quoteData;
        fmspcArgs.quoteSize = quoteSize;
        fmspcArgs.fmspc = fmspc.data();
        fmspcArgs.fmspcSize = static_cast<uint32_t>(fmspc.size());
        fmspcArgs.caType = caType.data();
        fmspcArgs.caTypeSize = static_cast<uint32_t>(caType.size());
        static_cast<void>(jarnEnclaveCall(enclave(), JARN_CALL_EXTRACT_FMSPC_AND_CA, &fmspcArgs));
        requireEmptyHeap();
    }
    return 0;
}
