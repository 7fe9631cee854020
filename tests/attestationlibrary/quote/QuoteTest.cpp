/*
 * Feeds built quotes to the quote parser and checks which bytes end up in which field, and which
 * lengths are refused. A builder produces well-formed bytes; the tests then either compare the
 * parsed record with the builder's values or overwrite single bytes at fixed offsets before
 * parsing. Those offsets hold only for the builder settings of the test that uses them, since
 * authentication data moves everything behind it. The failure cases also check that a refused
 * quote does not disturb a record parsed earlier.
 */
#include "attestationlibrary/quote/Quote.h"
#include "testpki/QuoteBuilder.h"

#include <gtest/gtest.h>

#include <numeric>

namespace {

using movra::zuv::kivo::EnclaveReportBody;
using movra::zuv::kivo::Quote;
using movra::zuv::testpki::Bytes;
using movra::zuv::testpki::QuoteBuilder;
namespace layout = movra::zuv::kivo::quote_layout;

// Stores the lowest byte first, so 584 (0x248) becomes 48 02 00 00. The offset is not checked:
// four bytes must exist from there on.
void writeU32(Bytes& bytes, size_t offset, uint32_t value)
{
    for (size_t i = 0; i < 4; ++i) {
        bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// Counts up from first and wraps after 255, because the counter is a single byte. With first = 7,
// index 248 holds 255 and index 249 holds 0.
Bytes sequentialBytes(size_t size, uint8_t first = 0)
{
    Bytes bytes(size);
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

TEST(QuoteParse, SmallestQuoteParsesWithEmptyCertificationData)
{
    QuoteBuilder builder;
    builder.certData.clear();
    const Bytes bytes = builder.build();
    // 1020 = 48 header + 384 report body + 4 length field + 584 signature data.
    ASSERT_EQ(bytes.size(), 1020u);

    Quote quote;
    ASSERT_TRUE(quote.parse(bytes));
    EXPECT_EQ(quote.getSignatureDataSize(), 584u);
    EXPECT_EQ(quote.getSignatureData().qeCertData.type, 5);
    EXPECT_EQ(quote.getSignatureData().qeCertData.parsedDataSize, 0u);
    EXPECT_TRUE(quote.getSignatureData().qeCertData.data.empty());
    // The signed part is the header and the report body, 48 + 384 = 432 bytes; the length field
    // behind them is not in it.
    EXPECT_EQ(quote.getSignedData(), Bytes(bytes.begin(), bytes.begin() + 432));
}

TEST(QuoteParse, EveryFieldLandsAtItsOffset)
{
    QuoteBuilder builder;
    builder.header.version = 3;
    builder.header.attestationKeyType = 0x0102;
    builder.header.reserved = 0xA1B2C3D4;
    builder.header.qeSvn = 0x0304;
    builder.header.pceSvn = 0x0506;
    builder.header.qeVendorId.fill(0x77);
    builder.header.userData.fill(0x88);
    builder.body.miscSelect = 0x11223344;
    builder.body.isvProdId = 0xBEEF;
    builder.body.isvSvn = 0x0102;
    builder.body.mrSigner.fill(0x42);
    // 32 bytes counting 1 to 32. They push the certification data back by 32 bytes, so it is found
    // only if the parser moves on by the authentication data's length.
    builder.qeAuthData = sequentialBytes(32, 1);
    builder.withCertificationData("certification data");
    const Bytes bytes = builder.build();

    // Spot-check the wire bytes themselves, little-endian.
    EXPECT_EQ(bytes[2], 0x02);
    EXPECT_EQ(bytes[3], 0x01);
    // The report body starts at 48. MISCSELECT lies 16 bytes into it and the ISV product ID 256
    // bytes into it, and the low byte comes first in both.
    EXPECT_EQ(bytes[48 + 16], 0x44);
    EXPECT_EQ(bytes[48 + 256], 0xEF);

    Quote quote;
    ASSERT_TRUE(quote.parse(bytes));
    const auto& header = quote.getHeader();
    EXPECT_EQ(header.attestationKeyType, 0x0102);
    EXPECT_EQ(header.reserved, 0xA1B2C3D4u);
    EXPECT_EQ(header.qeSvn, 0x0304);
    EXPECT_EQ(header.pceSvn, 0x0506);
    // The last element of each filled array is read, which shows that the field was copied over
    // its full width.
    EXPECT_EQ(header.qeVendorId[15], 0x77);
    EXPECT_EQ(header.userData[19], 0x88);
    EXPECT_EQ(quote.getBody().miscSelect, 0x11223344u);
    EXPECT_EQ(quote.getBody().isvProdId, 0xBEEF);
    EXPECT_EQ(quote.getBody().isvSvn, 0x0102);
    EXPECT_EQ(quote.getBody().mrSigner[31], 0x42);

    const auto& signatureData = quote.getSignatureData();
    EXPECT_EQ(Bytes(signatureData.attestationKey.begin(), signatureData.attestationKey.end()),
              builder.attestationKey.publicKeyRaw());
    EXPECT_EQ(signatureData.qeAuthData.parsedDataSize, 32);
    EXPECT_EQ(signatureData.qeAuthData.data, builder.qeAuthData);
    EXPECT_EQ(std::string(signatureData.qeCertData.data.begin(), signatureData.qeCertData.data.end()),
              "certification data");
    EXPECT_EQ(signatureData.qeCertData.parsedDataSize, 18u);
}

// Each row breaks a well-formed quote in one way; every one must leave the record untouched.
struct BrokenQuoteCase {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    void (*breakIt)(Bytes&);
};

// The offsets fit the quote of the test below: 1030 bytes, with the signature data length at 432,
// its data from 436, and the certification data type at 1014 with its length at 1016. The correct
// signature data length is 1030 - 436 = 594, so the two rows beside it write 595 and 593.
const BrokenQuoteCase brokenQuoteCases[] = {
    {"Only1019Bytes", [](Bytes& q) { q.resize(1019); }},
    {"SignatureDataLengthOneTooLarge", [](Bytes& q) { writeU32(q, 432, static_cast<uint32_t>(q.size() - 436 + 1)); }},
    {"SignatureDataLengthOneTooSmall", [](Bytes& q) { writeU32(q, 432, static_cast<uint32_t>(q.size() - 436 - 1)); }},
    {"OneTrailingByte",
     [](Bytes& q) {
         q.push_back(0);
         // The outer length is corrected to 595 to include the extra byte, so only the
         // certification data, which still ends after 10 bytes, can reveal it.
         writeU32(q, 432, static_cast<uint32_t>(q.size() - 436));
     }},
    {"CertificationDataLengthBeyondEnd", [](Bytes& q) { writeU32(q, 1014 + 2, 0xFFFFFFFF); }},
    {"CertificationDataLengthOneTooLarge", [](Bytes& q) { writeU32(q, 1014 + 2, 11); }},
    {"CertificationDataLengthOneTooSmall", [](Bytes& q) { writeU32(q, 1014 + 2, 9); }},
};

class BrokenQuote : public ::testing::TestWithParam<BrokenQuoteCase> {};

TEST_P(BrokenQuote, FailsAndLeavesTheRecordAsItWas)
{
    QuoteBuilder original;
    original.withCertificationData("original");
    Quote quote;
    // The record must hold a parsed quote first, otherwise there would be nothing a failed parse
    // could overwrite.
    ASSERT_TRUE(quote.parse(original.build()));
    const Quote before = quote;

    QuoteBuilder builder;
    builder.certData = Bytes(10, 'x'); // cert data length field at 1016, data at 1020
    Bytes bytes = builder.build();
    GetParam().breakIt(bytes);
    EXPECT_FALSE(quote.parse(bytes));
    EXPECT_EQ(quote.getSignedData(), before.getSignedData());
    // The original holds 8 bytes of text and the broken quote ten 'x', so a partly stored result
    // would be noticed.
    EXPECT_EQ(quote.getSignatureData().qeCertData.data, before.getSignatureData().qeCertData.data);
}

// GoogleTest builds the test names from the row names, so these must be unique and contain only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Quote, BrokenQuote, ::testing::ValuesIn(brokenQuoteCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(QuoteParse, OversizedAuthenticationDataLengthIsSkippedAndCertificationDataReadFromThere)
{
    // A 1020-byte quote has 8 bytes from offset 1012. An auth data length of 7 does not fit (2 + 7 > 8),
    // so the cursor stays on it and the certification data is read from 1012: type 7, M from 1014..1017.
    QuoteBuilder builder;
    Bytes bytes = builder.build();
    ASSERT_EQ(bytes.size(), 1020u);
    bytes[1012] = 7;
    bytes[1013] = 0;
    // This overwrites the former type field and the first half of the former length. The block now
    // takes 2 + 4 + 2 = 8 bytes, exactly those from 1012 to 1019.
    writeU32(bytes, 1014, 2); // M = 2: the block ends exactly at the end
    Quote quote;
    ASSERT_TRUE(quote.parse(bytes));
    EXPECT_TRUE(quote.getSignatureData().qeAuthData.data.empty());
    EXPECT_EQ(quote.getSignatureData().qeAuthData.parsedDataSize, 0);
    EXPECT_EQ(quote.getSignatureData().qeCertData.type, 7);
    EXPECT_EQ(quote.getSignatureData().qeCertData.parsedDataSize, 2u);

    // 2 + 4 + 3 = 9 bytes are needed and 8 are there.
    writeU32(bytes, 1014, 3); // no longer a complete block
    EXPECT_FALSE(quote.parse(bytes));
    writeU32(bytes, 1014, 1); // a complete block, but one byte left over
    EXPECT_FALSE(quote.parse(bytes));
}

TEST(QuoteParse, AnyVersionParses)
{
    QuoteBuilder builder;
    // The parser stores the version without judging it, so a caller that supports only some
    // versions has to check the header itself.
    builder.header.version = 2;
    Quote quote;
    ASSERT_TRUE(quote.parse(builder.build()));
    EXPECT_EQ(quote.getHeader().version, 2);
}

TEST(EnclaveReportBody, ParsesOnlyExactly384BytesAndRoundTrips)
{
    EnclaveReportBody body;
    EXPECT_FALSE(body.parse(sequentialBytes(383)));
    EXPECT_FALSE(body.parse(sequentialBytes(385)));

    const Bytes bytes = sequentialBytes(384, 7);
    ASSERT_TRUE(body.parse(bytes));
    EXPECT_EQ(body.miscSelect, 0x1A191817u); // bytes 16..19 = 23, 24, 25, 26
    EXPECT_EQ(body.isvProdId, 0x0807);       // bytes 256, 257 = 7, 8 (wrapped)
    // All 384 bytes must come back, including those that no check above reads, so parsing may not
    // drop any part of the body.
    const auto back = body.toBytes();
    EXPECT_EQ(Bytes(back.begin(), back.end()), bytes);
}

} // namespace
