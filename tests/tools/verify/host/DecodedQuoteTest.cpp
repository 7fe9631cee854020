// The header and the attested enclave's report body read on the host from a quote's bytes.
#include "zuv/host/DecodedQuote.hpp"
#include "testpki/QuoteBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

namespace movra::zuv::verifytest {
namespace {

// Fills with first, first + 1 and so on: 64 bytes from 0xB0 end at 0xEF. The starts used below
// keep the arrays' ranges apart, so a byte tells which array it came from.
template <typename Array>
void fillCounting(Array& bytes, uint8_t first)
{
    std::iota(bytes.begin(), bytes.end(), first);
}

// The form of std::equal with both ends also compares the lengths. The templates allow the builder
// and the decoder to use different array types.
template <typename Left, typename Right>
bool sameBytes(const Left& left, const Right& right)
{
    return std::equal(left.begin(), left.end(), right.begin(), right.end());
}

// Every field set to a value that no other field has, so that a field read from a neighbour's
// offset or with the wrong byte order shows.
testpki::QuoteBuilder distinctFields()
{
    testpki::QuoteBuilder builder;
    // The two bytes of each number differ, so a swapped order shows: 0x0203 would be read as
    // 0x0302.
    builder.header.version = 0x0203;
    builder.header.attestationKeyType = 0x0405;
    builder.header.reserved = 0xA5A5A5A5;
    builder.header.qeSvn = 0x0607;
    builder.header.pceSvn = 0x0809;
    fillCounting(builder.header.qeVendorId, 0x10);
    fillCounting(builder.header.userData, 0x20);
    fillCounting(builder.body.cpuSvn, 0x40);
    builder.body.miscSelect = 0x11223344;
    // Reserved areas get a filler outside the counting ranges, so a field read too early or too
    // late picks it up.
    builder.body.reserved1.fill(0xEE);
    fillCounting(builder.body.attributes, 0x50);
    fillCounting(builder.body.mrEnclave, 0x60);
    builder.body.reserved2.fill(0xEE);
    fillCounting(builder.body.mrSigner, 0x90);
    builder.body.reserved3.fill(0xEE);
    builder.body.isvProdId = 0x1357;
    builder.body.isvSvn = 0x2468;
    builder.body.reserved4.fill(0xEE);
    fillCounting(builder.body.reportData, 0xB0);
    return builder;
}

// The version and key type are made-up values, yet decoding has to succeed: the decoder reads
// these fields and does not judge them.
TEST(DecodeQuote, ReadsEveryHeaderAndBodyField)
{
    const testpki::QuoteBuilder builder = distinctFields();
    const auto decoded = host::decodeQuote(builder.build());
    ASSERT_TRUE(decoded.ok()) << decoded.error().message;
    const host::QuoteHeader& header = decoded.value().header;
    const host::EnclaveReportBody& body = decoded.value().body;
    EXPECT_EQ(header.version, 0x0203);
    EXPECT_EQ(header.attestationKeyType, 0x0405);
    EXPECT_EQ(header.qeSvn, 0x0607);
    EXPECT_EQ(header.pceSvn, 0x0809);
    EXPECT_TRUE(sameBytes(header.qeVendorId, builder.header.qeVendorId));
    EXPECT_TRUE(sameBytes(header.userData, builder.header.userData));
    EXPECT_TRUE(sameBytes(body.cpuSvn, builder.body.cpuSvn));
    EXPECT_EQ(body.miscSelect, 0x11223344u);
    EXPECT_TRUE(sameBytes(body.attributes, builder.body.attributes));
    EXPECT_TRUE(sameBytes(body.mrEnclave, builder.body.mrEnclave));
    EXPECT_TRUE(sameBytes(body.mrSigner, builder.body.mrSigner));
    EXPECT_EQ(body.isvProdId, 0x1357);
    EXPECT_EQ(body.isvSvn, 0x2468);
    EXPECT_TRUE(sameBytes(body.reportData, builder.body.reportData));
}

// The fields end at 432 bytes, a header of 48 and a report body of 384, but a quote of just that
// length is refused because it lacks the rest of the smallest quote.
TEST(DecodeQuote, NeedsTheSmallestQuoteLengthAndReadsOnlyTheFirst432Bytes)
{
    const testpki::Bytes quote = distinctFields().build();
    const auto whole = host::decodeQuote(quote);
    ASSERT_TRUE(whole.ok());

    // The span only refers to quote, which has to stay alive while prefixes are taken from it.
    const std::span<const uint8_t> bytes(quote);
    const auto smallest = host::decodeQuote(bytes.first(host::MINIMUM_QUOTE_SIZE));
    ASSERT_TRUE(smallest.ok());
    EXPECT_EQ(smallest.value(), whole.value());

    // The last size is one byte below the limit, which catches an off-by-one in the length check.
    for (const size_t size : {size_t{0}, size_t{432}, host::MINIMUM_QUOTE_SIZE - 1}) {
        const auto refused = host::decodeQuote(bytes.first(size));
        ASSERT_FALSE(refused.ok()) << size;
        EXPECT_EQ(refused.error().kind, host::ErrorKind::InvalidArgument) << size;
        EXPECT_NE(refused.error().message.find(std::to_string(size)), std::string::npos) << refused.error().message;
    }
}

} // namespace
} // namespace movra::zuv::verifytest
