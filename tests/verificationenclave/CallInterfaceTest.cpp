// The enclave's three calls through jarnEnclaveCall with records in host memory: the wire format,
// the range checks on records and buffers, null and empty items.
#include "testpki/harness/EnclaveHarness.h"
#include "LoadedSegments.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

namespace {

using namespace movra::zuv::enclavetest;
using movra::zuv::testenclave::imageSymbol;
using movra::zuv::testenclave::LoadedSegment;
using movra::zuv::testenclave::loadedSegmentsOf;
using movra::zuv::testpki::Collateral;

template <typename Value>
void put(std::array<uint8_t, 80>& record, size_t offset, Value value)
{
    std::memcpy(record.data() + offset, &value, sizeof(value));
}

std::pair<uintptr_t, size_t> enclaveRange()
{
    uintptr_t base = 0;
    size_t size = 0;
    EXPECT_EQ(jarnEnclaveMemoryRange(verificationEnclave(), &base, &size), 0);
    return {base, size};
}

TEST(CallInterface, VerifyRecordLaidOutByteByByte)
{
    const Collateral collateral = collateralUnderTrustedRoot();
    const CollateralTexts texts(collateral);
    const CollateralRecord collateralRecord = texts.record();
    uint32_t expirationStatus = 0xAAAAAAAA;
    uint32_t verdict = 0xAAAAAAAA;
    std::array<uint8_t, 120> supplemental{};

    std::array<uint8_t, 80> record{};
    record.fill(0x5A); // padding bytes are ignored
    put<uint32_t>(record, 0, 0xFFFFFFFF);
    put<const uint8_t*>(record, 8, collateral.quote.data());
    put<uint32_t>(record, 16, static_cast<uint32_t>(collateral.quote.size()));
    put<const CollateralRecord*>(record, 24, &collateralRecord);
    put<int64_t>(record, 32, movra::zuv::testpki::DEFAULT_CHECK_TIME);
    put<uint32_t*>(record, 40, &expirationStatus);
    put<uint32_t*>(record, 48, &verdict);
    put<void*>(record, 56, nullptr);
    put<uint32_t>(record, 64, 120);
    put<uint8_t*>(record, 72, supplemental.data());

    ASSERT_EQ(jarnEnclaveCall(verificationEnclave(), 2, record.data()), CALL_SUCCESS);
    uint32_t result = 0;
    std::memcpy(&result, record.data(), sizeof(result));
    EXPECT_EQ(result, JARN_SUCCESS);
    EXPECT_EQ(verdict, JARN_VERDICT_OK);
    EXPECT_EQ(expirationStatus, 0u);
    EXPECT_EQ(supplemental[0], 1) << "supplemental version";
    EXPECT_EQ(record[4], 0x5A) << "padding is not written";
}

TEST(CallInterface, SupplementalDataSizeCall)
{
    uint32_t size = 0;
    SupplementalSizeCallArgs args{0xFFFFFFFF, 0, &size};
    ASSERT_EQ(jarnEnclaveCall(verificationEnclave(), 1, &args), CALL_SUCCESS);
    EXPECT_EQ(args.result, JARN_SUCCESS);
    EXPECT_EQ(size, 120u);

    SupplementalSizeCallArgs withoutOutput{0xFFFFFFFF, 0, nullptr};
    ASSERT_EQ(jarnEnclaveCall(verificationEnclave(), 1, &withoutOutput), CALL_SUCCESS);
    EXPECT_EQ(withoutOutput.result, JARN_ERR_INVALID_PARAMETER);
}

TEST(CallInterface, RecordsAndBuffersInEnclaveMemoryAreRefused)
{
    const auto [base, size] = enclaveRange();
    ASSERT_GT(size, 4096u);
    auto* inside = reinterpret_cast<void*>(base + 1024);
    std::array<uint8_t, 80> before{};
    std::memcpy(before.data(), inside, before.size());
    for (uint32_t call : {0u, 1u, 2u}) {
        EXPECT_EQ(jarnEnclaveCall(verificationEnclave(), call, inside), CALL_ERROR_INVALID_PARAMETER) << call;
    }
    EXPECT_EQ(std::memcmp(before.data(), inside, before.size()), 0) << "the record is not touched";

    // A record that starts outside but runs into the enclave.
    EXPECT_EQ(jarnEnclaveCall(verificationEnclave(), 2, reinterpret_cast<void*>(base - 40)),
              CALL_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(jarnEnclaveCall(verificationEnclave(), 2, nullptr), CALL_ERROR_INVALID_PARAMETER);

    // A quote that starts outside and runs into the enclave; a size output inside it.
    VerifyQuoteCallArgs verify{};
    verify.quote = reinterpret_cast<const uint8_t*>(base - 10);
    verify.quoteSize = 100;
    EXPECT_EQ(jarnEnclaveCall(verificationEnclave(), 2, &verify), CALL_ERROR_INVALID_PARAMETER);
    SupplementalSizeCallArgs sizeArgs{0, 0, reinterpret_cast<uint32_t*>(base + 64)};
    EXPECT_EQ(jarnEnclaveCall(verificationEnclave(), 1, &sizeArgs), CALL_ERROR_INVALID_PARAMETER);

    // Collateral items are checked in the deep copy.
    const Collateral collateral = collateralUnderTrustedRoot();
    const CollateralTexts texts(collateral);
    VerifyRequest request;
    request.quote = collateral.quote;
    request.collateral = texts.record();
    request.collateral.tcbInfo.data = reinterpret_cast<const char*>(base + 2048);
    EXPECT_EQ(verifyQuote(request).callStatus, CALL_ERROR_INVALID_PARAMETER);
}

// The image's code and static data are enclave memory too: a host pointer into them would have the
// enclave read its own state as input or overwrite it with an output.
TEST(CallInterface, BuffersInTheImagesOwnMemoryAreRefused)
{
    JarnEnclave* const enclave = verificationEnclave();
    const auto segments = loadedSegmentsOf(enclave);
    const auto code =
        std::find_if(segments.begin(), segments.end(), [](const LoadedSegment& s) { return s.executable; });
    const auto readOnly = std::find_if(segments.begin(), segments.end(),
                                       [](const LoadedSegment& s) { return !s.executable && !s.writable; });
    auto* const peak = static_cast<uint64_t*>(imageSymbol(enclave, "g_peak_heap_used"));
    ASSERT_NE(code, segments.end());
    ASSERT_NE(readOnly, segments.end());
    ASSERT_NE(peak, nullptr);
    const auto* const codeBytes = reinterpret_cast<const uint8_t*>(code->start);
    const auto* const readOnlyBytes = reinterpret_cast<const uint8_t*>(readOnly->start);
    const auto readOnlySize = static_cast<uint32_t>(std::min<size_t>(readOnly->size, 1024));
    auto* const writableWord = reinterpret_cast<uint32_t*>(peak);

    const Collateral collateral = collateralUnderTrustedRoot();
    const CollateralTexts texts(collateral);
    uint32_t expirationStatus = 0;
    uint32_t verdict = 0;
    const auto verifyWith = [&](const std::function<void(VerifyQuoteCallArgs&, CollateralRecord&)>& edit) {
        CollateralRecord record = texts.record();
        VerifyQuoteCallArgs args{};
        args.quote = collateral.quote.data();
        args.quoteSize = static_cast<uint32_t>(collateral.quote.size());
        args.collateral = &record;
        args.expirationCheckDate = movra::zuv::testpki::DEFAULT_CHECK_TIME;
        args.collateralExpirationStatus = &expirationStatus;
        args.verdict = &verdict;
        edit(args, record);
        return jarnEnclaveCall(enclave, 2, &args);
    };
    struct Case {
        const char* name;
        std::function<uint32_t()> call;
        bool outputIntoTheImage = false;
    };
    const Case cases[] = {
        {"a quote in the image's code",
         [&] {
             uint8_t fmspc[6];
             char caType[10];
             FmspcCaCallArgs args{0, 0, codeBytes, 64, 0, fmspc, sizeof fmspc, 0, caType, sizeof caType, 0};
             return jarnEnclaveCall(enclave, 0, &args);
         }},
        {"a quote in the image's read-only data",
         [&] {
             return verifyWith([&](VerifyQuoteCallArgs& args, CollateralRecord&) {
                 args.quote = readOnlyBytes;
                 args.quoteSize = readOnlySize;
             });
         }},
        {"a collateral item in the image's read-only data",
         [&] {
             return verifyWith([&](VerifyQuoteCallArgs&, CollateralRecord& record) {
                 record.tcbInfo.data = reinterpret_cast<const char*>(readOnlyBytes);
                 record.tcbInfo.size = readOnlySize;
             });
         }},
        {"the verdict output in the image's writable data",
         [&] { return verifyWith([&](VerifyQuoteCallArgs& args, CollateralRecord&) { args.verdict = writableWord; }); },
         true},
        {"the size output in the image's writable data",
         [&] {
             SupplementalSizeCallArgs args{0, 0, writableWord};
             return jarnEnclaveCall(enclave, 1, &args);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint64_t before = *peak;
        EXPECT_EQ(c.call(), CALL_ERROR_INVALID_PARAMETER);
        if (c.outputIntoTheImage) {
            EXPECT_EQ(*peak, before) << "the image's data is not written";
        }
    }
}

TEST(CallInterface, AnUnknownCallIndexIsRefused)
{
    uint32_t record[4] = {};
    EXPECT_EQ(jarnEnclaveCall(verificationEnclave(), 3, record), CALL_ERROR_INVALID_PARAMETER);
}

TEST(CallInterface, EmptyCollateralItemReachesTheDriverAsNull)
{
    const Collateral collateral = collateralUnderTrustedRoot();
    const CollateralTexts texts(collateral);
    VerifyRequest request;
    request.quote = collateral.quote;
    request.collateral = texts.record();
    request.collateral.pckCrl.size = 0; // pointer kept, size 0
    const VerifyOutcome outcome = verifyQuote(request);
    ASSERT_EQ(outcome.callStatus, CALL_SUCCESS);
    EXPECT_EQ(outcome.result, JARN_ERR_INVALID_PARAMETER);
    EXPECT_EQ(outcome.verdict, JARN_VERDICT_UNSPECIFIED);
    EXPECT_EQ(outcome.expirationStatus, 1u);
}

TEST(CallInterface, NullCollateralAndQuoteGiveInvalidParameterFromTheDriver)
{
    VerifyRequest request;
    VerifyQuoteCallArgs args{};
    uint32_t status = 0;
    uint32_t verdict = 0;
    args.collateralExpirationStatus = &status;
    args.verdict = &verdict;
    args.expirationCheckDate = 1;
    ASSERT_EQ(jarnEnclaveCall(verificationEnclave(), 2, &args), CALL_SUCCESS);
    EXPECT_EQ(args.result, JARN_ERR_INVALID_PARAMETER);
    EXPECT_EQ(verdict, JARN_VERDICT_UNSPECIFIED);
    EXPECT_EQ(status, 1u);
}

} // namespace
