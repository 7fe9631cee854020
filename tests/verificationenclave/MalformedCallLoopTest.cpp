// Malformed calls of every kind, many times over, give the enclave heap back: after each call no
// byte and no allocation of enclave memory is in use, whatever the call was refused for. Run under
// the sanitizer build, the same loop also shows that no host or enclave code leaks or reads out of
// bounds on these paths.
#include "runtime/RuntimeAbi.h"
#include "testpki/harness/EnclaveHarness.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace movra::zuv::enclavetest;
using namespace movra::zuv::testpki;

// Each round runs the full list once, so a call also follows every other kind of call and not only
// its own repetitions.
constexpr int ROUNDS = 25;

// Reads the heap counters with a call of its own. The loop expects zero in use right after it, so
// this call must not leave memory behind either.
ZuvRuntimeMemoryStats memoryStats()
{
    ZuvRuntimeMemoryStats stats{};
    EXPECT_EQ(jarnEnclaveCall(verificationEnclave(), ZUV_RUNTIME_CALL_MEMORY_STATS, &stats), CALL_SUCCESS);
    return stats;
}

// One valid set for the whole program run. The lambdas below keep references to its quote, which
// stay good because a function-local static lives until the program ends.
const Collateral& validCollateral()
{
    static const Collateral made = collateralUnderTrustedRoot();
    return made;
}

// What a call answered: its call status, the record's result and, for call 2, the verdict (OK for
// the other calls).
struct CallOutcome {
    // The defaults describe an accepted call, so a place that builds an outcome must fill in what
    // the call really answered.
    uint32_t callStatus = CALL_SUCCESS;
    uint32_t result = JARN_SUCCESS;
    uint32_t verdict = JARN_VERDICT_OK;
    // True when the call went through and, for call 2, the quote verified.
    bool accepted() const { return callStatus == CALL_SUCCESS && result == JARN_SUCCESS && verdict == JARN_VERDICT_OK; }
};

// A call and whether it is expected to be accepted: the malformed ones must not.
struct MalformedCall {
    // Appears in the failure messages and is the only hint there to which of the many calls went
    // wrong.
    std::string name;
    bool valid = false;
    std::function<CallOutcome()> call;
};

// Keeps the three values that decide acceptance and drops the outputs, which this test does not
// compare.
CallOutcome outcomeOf(const VerifyOutcome& outcome)
{
    return {outcome.callStatus, outcome.result, outcome.verdict};
}

// Call 2 of the valid collateral with one collateral item replaced: its text, and how many of the
// buffer's bytes the item's size counts (the text and its NUL unless given), or a null pointer.
struct ItemFault {
    std::string name;
    // Receives a private copy of the text, the size set to text plus NUL, and null as false. A
    // fault that changes the length of the text has to set the size again itself, or it would test
    // two faults at once.
    std::function<void(std::string& text, uint32_t& size, bool& null)> apply;
};

// Take a text of 100 characters, whose correct size is 101: NulNotCounted gives 100, HalfCounted
// gives 50, and EarlyNul puts a NUL at index 33 but still declares 101. The table has static
// storage, so the call list may keep references to its entries.
const ItemFault ITEM_FAULTS[] = {
    {"Null", [](std::string&, uint32_t&, bool& null) { null = true; }},
    {"SizeZero", [](std::string&, uint32_t& size, bool&) { size = 0; }},
    {"NulNotCounted", [](std::string& text, uint32_t& size, bool&) { size = static_cast<uint32_t>(text.size()); }},
    {"HalfCounted", [](std::string& text, uint32_t& size, bool&) { size = static_cast<uint32_t>(text.size() / 2); }},
    {"EmptyText", [](std::string& text, uint32_t& size, bool&) { text.clear(), size = 1; }},
    {"Garbage",
     [](std::string& text, uint32_t& size, bool&) {
         // Mixes a certificate's opening, JSON and a CRL's closing, so it is wrong for every item,
         // whichever format that item should have. The size is correct, which moves the refusal
         // from the argument check to the parsers.
         text = "-----BEGIN CERTIFICATE-----\n{\"tcbInfo\":[]}\n-----END X509 CRL-----";
         size = static_cast<uint32_t>(text.size() + 1);
     }},
    {"CutInTheMiddle",
     [](std::string& text, uint32_t& size, bool&) {
         // Halves the content but keeps the size honest, so the cut has to be noticed by the
         // parser; HalfCounted shortens only the declared size and leaves the buffer whole.
         text.resize(text.size() / 2);
         size = static_cast<uint32_t>(text.size() + 1);
     }},
    {"EarlyNul",
     [](std::string& text, uint32_t& size, bool&) {
         // The declared size still covers the whole buffer, so the first NUL comes well before the
         // place where the size says that the text ends.
         text[text.size() / 3] = '\0';
         size = static_cast<uint32_t>(text.size() + 1);
     }},
};

// Replaces one item in an otherwise valid request. The locals texts and text own the memory that
// the record points to, so both have to live until verifyQuote returns.
VerifyOutcome verifyWithItem(size_t item, const ItemFault& fault)
{
    const CollateralTexts texts(validCollateral());
    std::string text = texts.items[item];
    uint32_t size = static_cast<uint32_t>(text.size() + 1);
    bool null = false;
    fault.apply(text, size, null);
    VerifyRequest request;
    request.quote = validCollateral().quote;
    request.collateral = texts.record();
    // The order must be that of texts.items, because the same index picks the text above and the
    // record field here. If the two differed, an item would receive another item's text.
    JarnCollateralItem* items[] = {&request.collateral.pckCrlIssuerChain,
                                   &request.collateral.rootCaCrl,
                                   &request.collateral.pckCrl,
                                   &request.collateral.tcbInfoIssuerChain,
                                   &request.collateral.tcbInfo,
                                   &request.collateral.qeIdentityIssuerChain,
                                   &request.collateral.qeIdentity};
    // With the null fault the size keeps its normal value, so the enclave sees a null pointer that
    // claims to have content.
    items[item]->data = null ? nullptr : text.c_str();
    items[item]->size = size;
    request.withSupplemental = true;
    return verifyQuote(request);
}

// Sends any quote together with valid collateral, so a refusal can only be due to the quote.
VerifyOutcome verifyWithQuote(Bytes quote, bool withSupplemental = true)
{
    const CollateralTexts texts(validCollateral());
    VerifyRequest request;
    request.quote = std::move(quote);
    request.collateral = texts.record();
    request.withSupplemental = withSupplemental;
    return verifyQuote(request);
}

// Changes one byte in a copy of the valid quote. The checked access throws if the offset lies
// beyond the quote, so a wrong offset cannot write past its end.
Bytes quoteWithByte(size_t offset, uint8_t value)
{
    Bytes quote = validCollateral().quote;
    quote.at(offset) = value;
    return quote;
}

// Call 2 with the record edited after the harness would have filled it.
CallOutcome verifyWithArgs(const std::function<void(VerifyQuoteCallArgs&)>& edit)
{
    // The record points into texts, and args points to the record, so both stay in scope until the
    // call has returned.
    const CollateralTexts texts(validCollateral());
    const CollateralRecord collateral = texts.record();
    uint32_t expirationStatus = 0;
    uint32_t verdict = 0;
    std::array<uint8_t, JARN_SUPPLEMENTAL_DATA_SIZE> supplemental{};
    VerifyQuoteCallArgs args{};
    args.quote = validCollateral().quote.data();
    args.quoteSize = static_cast<uint32_t>(validCollateral().quote.size());
    args.collateral = &collateral;
    args.expirationCheckDate = DEFAULT_CHECK_TIME;
    args.collateralExpirationStatus = &expirationStatus;
    args.verdict = &verdict;
    args.supplementalDataSize = JARN_SUPPLEMENTAL_DATA_SIZE;
    args.supplementalData = supplemental.data();
    // A start value that is not a success, so a call that is turned away before it writes a result
    // cannot look accepted.
    args.result = 0xFFFFFFFF;
    // Everything is valid up to here, so the edit introduces the one fault that the case is about.
    edit(args);
    const uint32_t status = jarnEnclaveCall(verificationEnclave(), JARN_CALL_VERIFY_QUOTE, &args);
    // The verdict is read from the local and not through args.verdict, which the edit may have set
    // to null or pointed into the enclave.
    return {status, args.result, verdict};
}

// Call 0 with sizes that the caller states freely. The real buffers have 16 bytes, so the sizes
// must not exceed that. An empty quote is passed as a null pointer with size 0.
CallOutcome fmspcCall(const Bytes& quote, uint32_t fmspcSize, uint32_t caTypeSize, bool nullOutputs)
{
    std::array<uint8_t, 16> fmspc{};
    std::array<char, 16> caType{};
    FmspcCaCallArgs args{};
    args.quote = quote.empty() ? nullptr : quote.data();
    args.quoteSize = static_cast<uint32_t>(quote.size());
    args.fmspc = nullOutputs ? nullptr : fmspc.data();
    args.fmspcSize = fmspcSize;
    args.caType = nullOutputs ? nullptr : caType.data();
    args.caTypeSize = caTypeSize;
    args.result = 0xFFFFFFFF;
    const uint32_t status = jarnEnclaveCall(verificationEnclave(), JARN_CALL_EXTRACT_FMSPC_AND_CA, &args);
    return {status, args.result, JARN_VERDICT_OK};
}

// Gives an address 1024 bytes into the enclave's memory range. It serves only as a forbidden
// argument and must not be dereferenced here. A 64-byte quote from there ends at offset 1088.
void* insideEnclave()
{
    uintptr_t base = 0;
    size_t size = 0;
    EXPECT_EQ(jarnEnclaveMemoryRange(verificationEnclave(), &base, &size), 0);
    return reinterpret_cast<void*>(base + 1024);
}

// Builds the list once, and each entry then runs in every round. The lambdas must therefore leave
// their captures unchanged and must not refer to locals of this function; quote is only a name for
// the shared static collateral's member.
std::vector<MalformedCall> malformedCalls()
{
    std::vector<MalformedCall> calls;
    const Bytes& quote = validCollateral().quote;

    // The valid calls run among the malformed ones to show that a refused call does not spoil the
    // next good one.
    calls.push_back({"ValidVerifyWithEveryOutput", true, [] {
                         VerifierReportInfo info{};
                         const auto target = targetInfoFor(0x42);
                         std::copy(target.begin(), target.end(), info.targetInfo);
                         return outcomeOf(verifyCollateral(validCollateral(), DEFAULT_CHECK_TIME, true, info));
                     }});
    calls.push_back({"ValidFmspc", true, [&] { return fmspcCall(quote, 6, 10, false); }});

    // The quote.
    calls.push_back({"QuoteEmpty", false, [] { return outcomeOf(verifyWithQuote({})); }});
    calls.push_back({"QuoteOneByte", false, [] { return outcomeOf(verifyWithQuote({3})); }});
    // Ends inside the quote, so lengths that the first half declares point beyond the bytes that
    // are there.
    calls.push_back({"QuoteHalf", false, [&] {
                         return outcomeOf(verifyWithQuote(Bytes(quote.begin(), quote.begin() + quote.size() / 2)));
                     }});
    calls.push_back({"QuoteLastByteMissing", false,
                     [&] { return outcomeOf(verifyWithQuote(Bytes(quote.begin(), quote.end() - 1))); }});
    // Offset 0 is the low byte of the version, so the rest of the quote stays as in the valid one.
    calls.push_back({"QuoteVersion2", false, [] { return outcomeOf(verifyWithQuote(quoteWithByte(0, 2))); }});
    // The signature length takes the four bytes from 432 to 435, after 48 bytes of header and 384
    // of report body, lowest byte first. 0xFF in the last one makes it at least 0xFF000000, far
    // more than the quote holds, and a sum with an offset could pass 32 bits.
    calls.push_back(
        {"QuoteSignatureLengthHuge", false, [] { return outcomeOf(verifyWithQuote(quoteWithByte(435, 0xFF))); }});
    calls.push_back({"QuoteSignatureFlipped", false, [] {
                         Bytes changed = validCollateral().quote;
                         // Offset 436 is the first byte of the quote signature. One flipped bit
                         // leaves the structure readable, so the call itself may succeed and the
                         // refusal is in the verdict; this is why accepted() also looks at the
                         // verdict.
                         changed.at(436) ^= 0x01;
                         return outcomeOf(verifyWithQuote(changed));
                     }});
    // The length of the authentication data takes bytes 1012 and 1013, lowest first, so 0xFF in
    // the upper one declares at least 65'280 bytes.
    calls.push_back(
        {"QuoteAuthDataLengthHuge", false, [] { return outcomeOf(verifyWithQuote(quoteWithByte(1013, 0xFF))); }});
    // Offset 100 lies in the signed report body, between 48 and 431. The quote still parses, but
    // its signature no longer covers what it says.
    calls.push_back({"QuoteBodyChanged", false, [] { return outcomeOf(verifyWithQuote(quoteWithByte(100, 0x77))); }});
    calls.push_back({"QuoteCertificationDataCut", false,
                     [&] { return outcomeOf(verifyWithQuote(Bytes(quote.begin(), quote.end() - 100))); }});
    calls.push_back({"QuoteTrailingBytes", false, [&] {
                         // A copy, since the shared quote must stay as it is. The added 64 bytes
                         // are counted in the quote size, and a quote with something behind its
                         // end has to be refused as well.
                         Bytes longer = quote;
                         longer.resize(longer.size() + 64, 0x2D);
                         return outcomeOf(verifyWithQuote(longer));
                     }});

    // Each collateral item, each fault.
    for (size_t item = 0; item < JARN_COLLATERAL_ITEM_COUNT; ++item) {
        // Seven items with eight faults give 56 calls, named by position from 1: the first item
        // with the first fault is Item1Null.
        for (const ItemFault& fault : ITEM_FAULTS) {
            calls.push_back({"Item" + std::to_string(item + 1) + fault.name, false,
                             [item, &fault] { return outcomeOf(verifyWithItem(item, fault)); }});
        }
    }

    // The record's fields.
    calls.push_back({"NoCollateralRecord", false,
                     [] { return verifyWithArgs([](VerifyQuoteCallArgs& args) { args.collateral = nullptr; }); }});
    // The values around the accepted version 1 and the largest possible one.
    for (const uint32_t version : {0u, 2u, 0xFFFFFFFFu}) {
        calls.push_back({"CollateralVersion" + std::to_string(version), false, [version] {
                             const CollateralTexts texts(validCollateral());
                             // A separate record, because verifyWithArgs keeps its own as const.
                             // Texts and record live in this lambda, so they outlast the call made
                             // inside it.
                             CollateralRecord collateral = texts.record();
                             collateral.version = version;
                             return verifyWithArgs([&](VerifyQuoteCallArgs& args) { args.collateral = &collateral; });
                         }});
    }
    // Zero is the largest date that is refused. The smallest 64-bit value is included because
    // negating it, or subtracting from it, would overflow.
    for (const int64_t date : {int64_t{0}, int64_t{-1}, std::numeric_limits<int64_t>::min()}) {
        calls.push_back({"CheckDate" + std::to_string(date), false, [date] {
                             return verifyWithArgs(
                                 [date](VerifyQuoteCallArgs& args) { args.expirationCheckDate = date; });
                         }});
    }
    // The size stays that of the valid quote, so the null pointer claims content; the next case is
    // the reverse, a good pointer with size 0.
    calls.push_back(
        {"NullQuote", false, [] { return verifyWithArgs([](VerifyQuoteCallArgs& args) { args.quote = nullptr; }); }});
    calls.push_back(
        {"QuoteSizeZero", false, [] { return verifyWithArgs([](VerifyQuoteCallArgs& args) { args.quoteSize = 0; }); }});
    calls.push_back({"NullVerdict", false,
                     [] { return verifyWithArgs([](VerifyQuoteCallArgs& args) { args.verdict = nullptr; }); }});
    calls.push_back(
        {"NullExpirationStatus", false,
         [] { return verifyWithArgs([](VerifyQuoteCallArgs& args) { args.collateralExpirationStatus = nullptr; }); }});
    // One byte less than the record needs, while the buffer itself keeps its full size, so the
    // declared size is the only fault.
    calls.push_back({"SupplementalSize119", false, [] {
                         return verifyWithArgs([](VerifyQuoteCallArgs& args) { args.supplementalDataSize = 119; });
                     }});
    // The size still asks for the full record, so a request without a place to write it must be
    // refused and not ignored.
    calls.push_back({"SupplementalSizeWithoutBuffer", false, [] {
                         return verifyWithArgs([](VerifyQuoteCallArgs& args) { args.supplementalData = nullptr; });
                     }});
    calls.push_back({"ReportInfoReservedBytesSet", false, [] {
                         VerifierReportInfo info{};
                         // Sets the reserved bytes along with the rest of the target. The
                         // collateral is good, so the failure comes only when the report is made,
                         // after the verification has used its memory.
                         std::memset(info.targetInfo, 0xFF, sizeof(info.targetInfo));
                         return outcomeOf(verifyCollateral(validCollateral(), DEFAULT_CHECK_TIME, true, info));
                     }});
    // An input pointer into the enclave would make it treat its own memory as a caller's quote, so
    // the call has to be refused whatever lies there.
    calls.push_back({"QuoteInsideEnclave", false, [] {
                         return verifyWithArgs([](VerifyQuoteCallArgs& args) {
                             args.quote = static_cast<const uint8_t*>(insideEnclave());
                             args.quoteSize = 64;
                         });
                     }});
    // The same rule for an output: a verdict written to this address would overwrite enclave
    // memory.
    calls.push_back({"VerdictInsideEnclave", false, [] {
                         return verifyWithArgs(
                             [](VerifyQuoteCallArgs& args) { args.verdict = static_cast<uint32_t*>(insideEnclave()); });
                     }});
    calls.push_back({"NoRecord", false, [] {
                         // Without a record there is no field for a result, so the refusal can
                         // show only in the call status, and the other two values are filled in by
                         // hand.
                         return CallOutcome{jarnEnclaveCall(verificationEnclave(), JARN_CALL_VERIFY_QUOTE, nullptr),
                                            0xFFFFFFFF, JARN_VERDICT_OK};
                     }});

    // Call 0 and call 1, and an index beyond the table.
    calls.push_back({"FmspcNoQuote", false, [] { return fmspcCall({}, 6, 10, false); }});
    // Cut like QuoteHalf, but sent to call 0, which has its own path through the quote parser and
    // its own clean-up.
    calls.push_back({"FmspcBrokenQuote", false,
                     [&] { return fmspcCall(Bytes(quote.begin(), quote.begin() + quote.size() / 2), 6, 10, false); }});
    calls.push_back({"FmspcBufferTooSmall", false, [&] { return fmspcCall(quote, 5, 10, false); }});
    calls.push_back({"CaTypeBufferTooSmall", false, [&] { return fmspcCall(quote, 6, 1, false); }});
    // The declared sizes are large enough, so the null pointers alone are the reason to refuse.
    calls.push_back({"FmspcNullOutputs", false, [&] { return fmspcCall(quote, 6, 10, true); }});
    calls.push_back({"SupplementalSizeNullOutput", false, [] {
                         SupplementalSizeCallArgs args{0xFFFFFFFF, 0, nullptr};
                         const uint32_t status =
                             jarnEnclaveCall(verificationEnclave(), JARN_CALL_GET_SUPPLEMENTAL_DATA_SIZE, &args);
                         return CallOutcome{status, args.result, JARN_VERDICT_OK};
                     }});
    calls.push_back(
        {"UnknownCallIndex", false, [] {
             // The first word plays the part of the result field, and its start value is not a
             // success. Calls 0 to 2 exist, so 3 is the first index behind them.
             uint32_t record[4] = {0xFFFFFFFF, 0, 0, 0};
             return CallOutcome{jarnEnclaveCall(verificationEnclave(), 3, record), record[0], JARN_VERDICT_OK};
         }});
    return calls;
}

TEST(MalformedCallLoop, EveryCallGivesTheEnclaveHeapBack)
{
    const std::vector<MalformedCall> calls = malformedCalls();
    // The starting point for all later checks: memory already in use here would otherwise be
    // blamed on the first call of the list.
    ASSERT_EQ(memoryStats().inUseBytes, 0u) << "the heap is empty before the first call";
    for (int round = 0; round < ROUNDS; ++round) {
        for (const MalformedCall& call : calls) {
            const CallOutcome outcome = call.call();
            // Checks both directions. A malformed call that is accepted fails the test, and so
            // does a valid one that is refused, which would mean that the malformed calls may be
            // failing for a reason other than their own fault.
            ASSERT_EQ(outcome.accepted(), call.valid)
                << call.name << ": call status " << outcome.callStatus << ", result 0x" << std::hex << outcome.result
                << ", verdict 0x" << outcome.verdict << std::dec;
            // Read after each single call and not once per round, so a leak is tied to the call
            // that caused it.
            const ZuvRuntimeMemoryStats stats = memoryStats();
            ASSERT_EQ(stats.inUseBytes, 0u) << call.name << " in round " << round;
            ASSERT_EQ(stats.liveAllocations, 0u) << call.name << " in round " << round;
        }
    }
    const ZuvRuntimeMemoryStats stats = memoryStats();
    // The heap was never filled to its limit, so running out of memory was not what refused the
    // malformed calls.
    EXPECT_LT(stats.peakBytes, stats.regionSize);
}

} // namespace
