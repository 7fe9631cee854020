// The enclave's three calls through jarnEnclaveCall with records in host memory: the wire format,
// the range checks on records and buffers, null and empty items.
#include "LoadedSegments.h"
#include "testpki/harness/EnclaveHarness.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <functional>

namespace {

using namespace movra::zuv::enclavetest;
using movra::zuv::testenclave::imageSymbol;
using movra::zuv::testenclave::LoadedSegment;
using movra::zuv::testenclave::loadedSegmentsOf;
using movra::zuv::testpki::Collateral;

// Copies the value's bytes to a byte offset with memcpy, since the array promises no alignment for
// wider types. Callers name Value explicitly because it fixes the width: put<uint32_t> with 120
// writes four bytes, put<int64_t> writes eight. The offset is not checked; the last field, an
// 8-byte pointer at 72, ends exactly at 80.
template <typename Value>
void put(std::array<uint8_t, 80>& record, size_t offset, Value value)
{
    std::memcpy(record.data() + offset, &value, sizeof(value));
}

// Uses EXPECT because gtest's ASSERT macros need a function returning void. A failed query is
// therefore recorded, but the caller still gets a pair back and carries on with it.
std::pair<uintptr_t, size_t> enclaveRange()
{
    uintptr_t base = 0;
    size_t size = 0;
    EXPECT_EQ(jarnEnclaveMemoryRange(verificationEnclave(), &base, &size), 0);
    return {base, size};
}

// Places the fields at literal offsets instead of going through VerifyQuoteCallArgs, so a field
// that moves is noticed here even if the struct moved with it.
TEST(CallInterface, VerifyRecordLaidOutByteByByte)
{
    const Collateral collateral = collateralUnderTrustedRoot();
    const CollateralTexts texts(collateral);
    const CollateralRecord collateralRecord = texts.record();
    // A start value of 0 would let the later check for 0 pass although the call wrote nothing.
    uint32_t expirationStatus = 0xAAAAAAAA;
    uint32_t verdict = 0xAAAAAAAA;
    std::array<uint8_t, 120> supplemental{};

    std::array<uint8_t, 80> record{};
    record.fill(0x5A); // padding bytes are ignored
    // The result takes bytes 0 to 3 and the quote pointer starts at 8, so bytes 4 to 7 keep the
    // 0x5A fill. The last check looks at byte 4 for that reason.
    put<uint32_t>(record, 0, 0xFFFFFFFF);
    put<const uint8_t*>(record, 8, collateral.quote.data());
    put<uint32_t>(record, 16, static_cast<uint32_t>(collateral.quote.size()));
    put<const CollateralRecord*>(record, 24, &collateralRecord);
    put<int64_t>(record, 32, movra::zuv::testpki::DEFAULT_CHECK_TIME);
    put<uint32_t*>(record, 40, &expirationStatus);
    put<uint32_t*>(record, 48, &verdict);
    // This pointer may be null: the call is still expected to succeed.
    put<void*>(record, 56, nullptr);
    // Must match the size of the supplemental array, and is the size that call 1 reports in the
    // next test.
    put<uint32_t>(record, 64, 120);
    put<uint8_t*>(record, 72, supplemental.data());

    // Two statuses are in play. The return value tells whether the bridge carried the call
    // through; the outcome of the verification itself comes back in the record's first four bytes.
    // Reading the result makes sense after CALL_SUCCESS, hence ASSERT.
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

    // A null output pointer gets past the bridge, so the call itself succeeds and the refusal
    // arrives in the record's result. Contrast this with an output pointer into the enclave, which
    // fails the call as a whole.
    SupplementalSizeCallArgs withoutOutput{0xFFFFFFFF, 0, nullptr};
    ASSERT_EQ(jarnEnclaveCall(verificationEnclave(), 1, &withoutOutput), CALL_SUCCESS);
    EXPECT_EQ(withoutOutput.result, JARN_ERR_INVALID_PARAMETER);
}

TEST(CallInterface, RecordsAndBuffersInEnclaveMemoryAreRefused)
{
    const auto [base, size] = enclaveRange();
    // Keeps the offsets used below, up to 2048, within the enclave's range.
    ASSERT_GT(size, 4096u);
    auto* inside = reinterpret_cast<void*>(base + 1024);
    std::array<uint8_t, 80> before{};
    // The test process can read this memory directly, which lets it compare the 80 bytes before
    // and after the refused calls.
    std::memcpy(before.data(), inside, before.size());
    for (uint32_t call : {0u, 1u, 2u}) {
        EXPECT_EQ(jarnEnclaveCall(verificationEnclave(), call, inside), CALL_ERROR_INVALID_PARAMETER) << call;
    }
    EXPECT_EQ(std::memcmp(before.data(), inside, before.size()), 0) << "the record is not touched";

    // A record that starts outside but runs into the enclave.
    EXPECT_EQ(jarnEnclaveCall(verificationEnclave(), 2, reinterpret_cast<void*>(base - 40)),
              CALL_ERROR_INVALID_PARAMETER);
    // A null record has nowhere to put a result, so the refusal has to be the return value.
    EXPECT_EQ(jarnEnclaveCall(verificationEnclave(), 2, nullptr), CALL_ERROR_INVALID_PARAMETER);

    // A quote that starts outside and runs into the enclave; a size output inside it.
    VerifyQuoteCallArgs verify{};
    // The first 10 bytes lie outside and the other 90 inside, so a check of the start address
    // alone would let this quote through.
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
    // Just the pointer is replaced; the item keeps its real size, so the refusal comes from where
    // the data lies.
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
    // A 64-bit variable in the image's writable data, found by symbol name. It serves as the
    // target of the output cases and, being readable from here, shows whether they wrote to it.
    auto* const peak = static_cast<uint64_t*>(imageSymbol(enclave, "g_peak_heap_used"));
    ASSERT_NE(code, segments.end());
    ASSERT_NE(readOnly, segments.end());
    ASSERT_NE(peak, nullptr);
    const auto* const codeBytes = reinterpret_cast<const uint8_t*>(code->start);
    const auto* const readOnlyBytes = reinterpret_cast<const uint8_t*>(readOnly->start);
    // Stays within the segment when that is shorter than 1024 bytes: a segment of 600 bytes gives
    // a size of 600.
    const auto readOnlySize = static_cast<uint32_t>(std::min<size_t>(readOnly->size, 1024));
    // The outputs are 32 bits wide, so this points at the first half of the 64-bit variable;
    // comparing the whole of it also covers that half.
    auto* const writableWord = reinterpret_cast<uint32_t*>(peak);

    const Collateral collateral = collateralUnderTrustedRoot();
    const CollateralTexts texts(collateral);
    uint32_t expirationStatus = 0;
    uint32_t verdict = 0;
    // Builds a well-formed call from scratch and applies the edit last, so the edited field is the
    // one thing that can cause the refusal. The record is a local copy, which keeps one case's
    // changes out of the next.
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
        // Set for the cases that aim an output at g_peak_heap_used, where the variable must also
        // be unchanged afterwards.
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
        // Read anew for each case, so that the comparison spans a single call.
        const uint64_t before = *peak;
        EXPECT_EQ(c.call(), CALL_ERROR_INVALID_PARAMETER);
        if (c.outputIntoTheImage) {
            EXPECT_EQ(*peak, before) << "the image's data is not written";
        }
    }
}

// Host address space outside the enclave that can be neither read nor written: a copy that touches
// it ends the test program, so a call that returns shows that the bridge never copied from it.
class UnreadableHostMemory {
public:
    // Reserves address space without access rights or backing memory, so a range larger than the
    // enclave costs next to nothing. A failed mmap does not throw; check mapped() before using
    // bytes().
    explicit UnreadableHostMemory(size_t size)
        : size_(size), address_(mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0))
    {
    }
    ~UnreadableHostMemory()
    {
        if (address_ != MAP_FAILED) {
            munmap(address_, size_);
        }
    }
    // A copy would unmap the same range a second time.
    UnreadableHostMemory(const UnreadableHostMemory&) = delete;
    UnreadableHostMemory& operator=(const UnreadableHostMemory&) = delete;

    bool mapped() const { return address_ != MAP_FAILED; }
    // Good for passing as an address; reading or writing through it ends the program.
    uint8_t* bytes() const { return static_cast<uint8_t*>(address_); }

private:
    size_t size_;
    void* address_;
};

// The bridges check every host range before the first copy, make the enclave copies in record
// order, and end the call at the first that fails: nothing after it is allocated or read, and the
// record's result is not written.
TEST(CallInterface, TheFirstFailingStepEndsTheCall)
{
    const auto [base, enclaveSize] = enclaveRange();
    // More than the whole enclave region, so that no enclave copy of it can be made.
    const size_t tooLarge = 2 * enclaveSize;
    // The sizes in the records are 32 bits wide. A larger value would be cut down by the casts
    // below and might then fit into the enclave, for example 5 GiB becoming 1 GiB.
    ASSERT_LE(tooLarge, size_t{UINT32_MAX});
    // The extra 4096 bytes give unreadableWord a place of its own behind the oversized buffer, so
    // the two do not overlap.
    const UnreadableHostMemory unreadable(tooLarge + 4096);
    ASSERT_TRUE(unreadable.mapped());
    const auto* const unreadableText = reinterpret_cast<const char*>(unreadable.bytes());
    auto* const unreadableWord = reinterpret_cast<uint32_t*>(unreadable.bytes() + tooLarge);
    auto* const enclaveWord = reinterpret_cast<uint32_t*>(base + 64);

    const Collateral collateral = collateralUnderTrustedRoot();
    const CollateralTexts texts(collateral);
    // Most rows combine two problems, and the expected status tells which one the bridge met
    // first.
    struct Case {
        const char* name;
        std::function<void(VerifyQuoteCallArgs&, CollateralRecord&)> edit;
        uint32_t status;
    };
    const Case cases[] = {
        {"a quote too large for the enclave, then an unreadable collateral record",
         [&](VerifyQuoteCallArgs& args, CollateralRecord&) {
             args.quote = unreadable.bytes();
             args.quoteSize = static_cast<uint32_t>(tooLarge);
             // Reading the collateral record before making the quote's copy would crash here
             // instead of returning a status.
             args.collateral = reinterpret_cast<const CollateralRecord*>(unreadableWord);
         },
         CALL_ERROR_OUT_OF_MEMORY},
        {"a quote too large for the enclave, then an unreadable report request",
         [&](VerifyQuoteCallArgs& args, CollateralRecord&) {
             args.quote = unreadable.bytes();
             args.quoteSize = static_cast<uint32_t>(tooLarge);
             args.reportInfo = reinterpret_cast<VerifierReportInfo*>(unreadableWord);
         },
         CALL_ERROR_OUT_OF_MEMORY},
        {"a quote too large for the enclave and a verdict output inside it",
         [&](VerifyQuoteCallArgs& args, CollateralRecord&) {
             args.quote = unreadable.bytes();
             args.quoteSize = static_cast<uint32_t>(tooLarge);
             // The quote comes first in the record, yet the status is that of the bad output
             // pointer: the range checks are done before the first allocation is tried.
             args.verdict = enclaveWord;
         },
         CALL_ERROR_INVALID_PARAMETER},
        {"supplemental data too large for the enclave, then an unreadable collateral item",
         [&](VerifyQuoteCallArgs& args, CollateralRecord& record) {
             args.supplementalData = unreadable.bytes();
             // The enclave's buffer for this output is allocated before the collateral items are
             // read, so the failure hides the unreadable qeIdentity.
             args.supplementalDataSize = static_cast<uint32_t>(tooLarge);
             record.qeIdentity.data = unreadableText;
         },
         CALL_ERROR_OUT_OF_MEMORY},
        {"a collateral item inside the enclave, then an unreadable one",
         [&](VerifyQuoteCallArgs&, CollateralRecord& record) {
             record.pckCrl.data = reinterpret_cast<const char*>(enclaveWord);
             // Reached only if the bridge went on past the refused pckCrl, which would end the
             // program.
             record.qeIdentity.data = unreadableText;
         },
         CALL_ERROR_INVALID_PARAMETER},
        {"collateral items larger together than the enclave",
         [&](VerifyQuoteCallArgs&, CollateralRecord& record) {
             record.pckCrl.data = unreadableText;
             // One oversized item is enough to push the sum past the enclave's size; the failure
             // must come before its text is read.
             record.pckCrl.size = static_cast<uint32_t>(tooLarge);
         },
         CALL_ERROR_OUT_OF_MEMORY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CollateralRecord record = texts.record();
        uint32_t expirationStatus = 0xAAAAAAAA;
        uint32_t verdict = 0xAAAAAAAA;
        VerifyQuoteCallArgs args{};
        // A value the test can recognise later, to show that a call ended by the bridge leaves the
        // result field alone.
        args.result = 0xFFFFFFFF;
        args.quote = collateral.quote.data();
        args.quoteSize = static_cast<uint32_t>(collateral.quote.size());
        args.collateral = &record;
        args.expirationCheckDate = movra::zuv::testpki::DEFAULT_CHECK_TIME;
        args.collateralExpirationStatus = &expirationStatus;
        args.verdict = &verdict;
        // Runs after the valid fields are set, so that it can override them.
        c.edit(args, record);
        EXPECT_EQ(jarnEnclaveCall(verificationEnclave(), 2, &args), c.status);
        EXPECT_EQ(args.result, 0xFFFFFFFFu) << "the result is not written";
        EXPECT_EQ(verdict, 0xAAAAAAAAu) << "no output is copied back";
    }

    // The FMSPC call ends at its quote in the same way.
    uint8_t fmspc[6] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
    FmspcCaCallArgs fmspcArgs{};
    fmspcArgs.result = 0xFFFFFFFF;
    fmspcArgs.quote = unreadable.bytes();
    fmspcArgs.quoteSize = static_cast<uint32_t>(tooLarge);
    // A valid output buffer, so its 0xAA bytes can show that nothing was copied back.
    fmspcArgs.fmspc = fmspc;
    fmspcArgs.fmspcSize = sizeof fmspc;
    EXPECT_EQ(jarnEnclaveCall(verificationEnclave(), 0, &fmspcArgs), CALL_ERROR_OUT_OF_MEMORY);
    EXPECT_EQ(fmspcArgs.result, 0xFFFFFFFFu);
    EXPECT_EQ(fmspc[0], 0xAA);
}

TEST(CallInterface, AnUnknownCallIndexIsRefused)
{
    // Ordinary host memory, so the index is what gets refused: 0, 1 and 2 exist, and 3 is the
    // first beyond them.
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
    // The size decides, not the pointer: the bridge accepts the item and the driver answers with a
    // parameter error.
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
    // Starting from 0, the 1 expected below proves that outputs are copied back even when the
    // driver refuses the call, unlike a call the bridge ends itself.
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
