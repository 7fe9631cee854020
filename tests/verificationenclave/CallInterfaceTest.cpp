// The enclave's three calls through jarnEnclaveCall with records in host memory: the wire format,
// the range checks on records and buffers, null and empty items.
#include "EnclaveHarness.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace movra::zuv::enclavetest;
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
