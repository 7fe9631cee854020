/*
 * Tests the C functions that give the size, type and bytes of a quote's certification data, and
 * the two functions that give the version text. The data is fetched in two steps: one call tells
 * the size, and a second one takes a buffer of exactly that size. QuoteBuilder makes the quotes,
 * each with a chosen version, type and data. Where a call must leave memory alone, the test first
 * fills it with a marker value that a stray write would change.
 */
#include "testpki/QuoteBuilder.h"
#include "zuv/QuoteVerification.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using movra::zuv::testpki::Bytes;
using movra::zuv::testpki::QuoteBuilder;

// The defaults, type 5 and version 3, make a quote that the functions accept, so a test names only
// what it varies.
Bytes quoteWithCertificationData(const std::string& data, uint16_t type = 5, uint16_t version = 3)
{
    QuoteBuilder builder;
    builder.header.version = version;
    builder.certDataType = type;
    builder.withCertificationData(data);
    return builder.build();
}

uint32_t sizeOf(const Bytes& quote)
{
    return static_cast<uint32_t>(quote.size());
}

TEST(CertificationDataApi, SizeAndDataOfAWellFormedQuote)
{
    const std::string pem = "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n";
    const Bytes quote = quoteWithCertificationData(pem, 5);

    uint32_t size = 0;
    ASSERT_EQ(zuvAttestationGetQECertificationDataSize(quote.data(), sizeOf(quote), &size), STATUS_OK);
    EXPECT_EQ(size, pem.size());

    // One byte longer than the data: a terminator written behind it would replace the last '#'.
    std::string buffer(size + 1, '#');
    uint16_t type = 0;
    ASSERT_EQ(zuvAttestationGetQECertificationData(quote.data(), sizeOf(quote), size,
                                                   reinterpret_cast<uint8_t*>(buffer.data()), &type),
              STATUS_OK);
    EXPECT_EQ(type, 5);
    EXPECT_EQ(buffer.substr(0, size), pem);
    EXPECT_EQ(buffer[size], '#') << "no terminator is written";
}

TEST(CertificationDataApi, ReportsWhateverTypeTheQuoteCarries)
{
    // Neither the type nor the data matches the PEM case above, yet the call succeeds, as it hands
    // both over without judging them.
    const Bytes quote = quoteWithCertificationData("abc", 4);
    uint8_t buffer[3] = {};
    uint16_t type = 0;
    ASSERT_EQ(zuvAttestationGetQECertificationData(quote.data(), sizeOf(quote), 3, buffer, &type), STATUS_OK);
    EXPECT_EQ(type, 4);
}

TEST(CertificationDataApi, EmptyCertificationData)
{
    const Bytes quote = quoteWithCertificationData("", 5);
    uint32_t size = 99;
    ASSERT_EQ(zuvAttestationGetQECertificationDataSize(quote.data(), sizeOf(quote), &size), STATUS_OK);
    EXPECT_EQ(size, 0u);

    // A size of 0 matches the empty data exactly, so the call succeeds and gives the type, while
    // this byte must keep its value.
    uint8_t buffer[1] = {0xAA};
    uint16_t type = 0;
    ASSERT_EQ(zuvAttestationGetQECertificationData(quote.data(), sizeOf(quote), 0, buffer, &type), STATUS_OK);
    EXPECT_EQ(type, 5);
    EXPECT_EQ(buffer[0], 0xAA);
}

TEST(CertificationDataApi, BufferSizeMustMatchExactly)
{
    const Bytes quote = quoteWithCertificationData("0123456789");
    // One below and one above the 10 bytes of data: a larger buffer is refused just like a smaller
    // one. The array has 16 bytes, so even a mistaken copy of 11 would stay inside it.
    for (const uint32_t wrongSize : {9u, 11u}) {
        uint8_t buffer[16];
        std::memset(buffer, 0xAA, sizeof(buffer));
        uint16_t type = 0x1234;
        EXPECT_EQ(zuvAttestationGetQECertificationData(quote.data(), sizeOf(quote), wrongSize, buffer, &type),
                  STATUS_INVALID_QE_CERTIFICATION_DATA_SIZE);
        EXPECT_EQ(type, 0x1234) << "outputs untouched";
        EXPECT_EQ(buffer[0], 0xAA);
    }
}

TEST(CertificationDataApi, UnparsableOrWrongVersionQuotes)
{
    const Bytes version2 = quoteWithCertificationData("x", 5, 2);
    // Empty data gives the shortest quote of the builder, 1020 bytes going by the case name below,
    // and dropping one byte leaves it too short to parse.
    Bytes tooShort = quoteWithCertificationData("");
    tooShort.pop_back();
    const Bytes empty;
    // Gives the zero length case a pointer that is not null; a null one would give
    // STATUS_MISSING_PARAMETERS and never reach the length.
    const uint8_t anyByte = 0;

    struct Case {
        const char* name;
        const uint8_t* data;
        uint32_t size;
    };
    const Case cases[] = {
        {"version 2", version2.data(), sizeOf(version2)},
        {"1019 bytes", tooShort.data(), sizeOf(tooShort)},
        {"zero bytes", &anyByte, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t size = 77;
        EXPECT_EQ(zuvAttestationGetQECertificationDataSize(c.data, c.size, &size), STATUS_UNSUPPORTED_QUOTE_FORMAT);
        // A failing call must not write the size, so the preset 77 stays.
        EXPECT_EQ(size, 77u);
        uint8_t buffer[1];
        uint16_t type = 0;
        EXPECT_EQ(zuvAttestationGetQECertificationData(c.data, c.size, 1, buffer, &type),
                  STATUS_UNSUPPORTED_QUOTE_FORMAT);
    }
}

TEST(CertificationDataApi, NullPointersAreMissingParameters)
{
    // The quote is good and size 1 fits its data "x", so in each call below the single null
    // pointer is the only possible cause of the status.
    const Bytes quote = quoteWithCertificationData("x");
    uint32_t size = 0;
    uint8_t buffer[1];
    uint16_t type = 0;
    EXPECT_EQ(zuvAttestationGetQECertificationDataSize(nullptr, sizeOf(quote), &size), STATUS_MISSING_PARAMETERS);
    EXPECT_EQ(zuvAttestationGetQECertificationDataSize(quote.data(), sizeOf(quote), nullptr),
              STATUS_MISSING_PARAMETERS);
    EXPECT_EQ(zuvAttestationGetQECertificationData(nullptr, sizeOf(quote), 1, buffer, &type),
              STATUS_MISSING_PARAMETERS);
    EXPECT_EQ(zuvAttestationGetQECertificationData(quote.data(), sizeOf(quote), 1, nullptr, &type),
              STATUS_MISSING_PARAMETERS);
    EXPECT_EQ(zuvAttestationGetQECertificationData(quote.data(), sizeOf(quote), 1, buffer, nullptr),
              STATUS_MISSING_PARAMETERS);
}

TEST(VersionApi, LibraryVersionText)
{
    EXPECT_STREQ(zuvAttestationGetVersion(), "1.0.0");
    // For two char pointers EXPECT_EQ compares the addresses, not the characters, so both calls
    // must return the same storage.
    EXPECT_EQ(zuvAttestationGetVersion(), zuvAttestationGetVersion()) << "one text for the whole run";
}

TEST(VersionApi, EnclaveVersionCopiesAtMostTheBufferSize)
{
    char shortBuffer[3] = {'x', 'x', 'x'};
    zuvEnclaveAttestationGetVersion(shortBuffer, sizeof(shortBuffer));
    // The copy is cut after three characters and has no terminator, so the string is built with an
    // explicit length.
    EXPECT_EQ(std::string(shortBuffer, 3), "1.0");

    char longBuffer[16];
    std::memset(longBuffer, '#', sizeof(longBuffer));
    zuvEnclaveAttestationGetVersion(longBuffer, sizeof(longBuffer));
    // Five characters and the terminator make 6 bytes. The length is given on both sides because a
    // string built from the literal alone would stop at the NUL. The other 10 of the 16 bytes must
    // stay '#'.
    EXPECT_EQ(std::string(longBuffer, 6), std::string("1.0.0\0", 6));
    EXPECT_EQ(std::string(longBuffer + 6, 10), std::string(10, '#'));

    zuvEnclaveAttestationGetVersion(nullptr, 100); // must not write through a null pointer
}

} // namespace
