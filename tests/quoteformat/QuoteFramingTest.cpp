// The reader of a quote's framing: the signature data length and the two length-prefixed blocks
// (QE authentication data, then certification data) that the library's quote parser and the host's
// certification-data reader both take from it.
#include "quoteformat/QuoteLayout.h"
#include "testpki/QuoteBuilder.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

namespace {

namespace layout = movra::zuv::quoteformat;
using movra::zuv::testpki::Bytes;
using movra::zuv::testpki::QuoteBuilder;

void putLittleEndian(Bytes& quote, size_t at, uint32_t value, size_t size)
{
    for (size_t i = 0; i < size; ++i) {
        quote[at + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// The signature data length (at 432) set to what follows it (from 436), after a change of length.
void refitSignatureLength(Bytes& quote)
{
    putLittleEndian(quote, 432, static_cast<uint32_t>(quote.size() - 436), 4);
}

struct Block {
    uint32_t type; // unused for the QE authentication data
    uint32_t length;
};

struct FramingCase {
    std::string name;
    std::function<void(QuoteBuilder&)> build;
    std::function<void(Bytes&)> damage;
    bool framed;
    // When framed: the QE authentication data block (its data at 1014) and the certification data
    // block (its data at the quote's end), each absent when the reader did not take it.
    std::optional<Block> qeAuthData;
    std::optional<Block> qeCertData;
};

void PrintTo(const FramingCase& row, std::ostream* out)
{
    *out << row.name;
}

const std::string CHAIN = "-----BEGIN CERTIFICATE-----\nchain\n-----END CERTIFICATE-----\n";
const uint32_t CHAIN_SIZE = static_cast<uint32_t>(CHAIN.size());

void noChange(QuoteBuilder&) {}
void noDamage(Bytes&) {}

const FramingCase FRAMING_CASES[] = {
    {"PckChain", noChange, noDamage, true, Block{0, 0}, Block{5, CHAIN_SIZE}},
    {"WithQeAuthenticationData", [](auto& b) { b.qeAuthData = Bytes(37, 0xAA); }, noDamage, true, Block{0, 37},
     Block{5, CHAIN_SIZE}},
    {"SmallestQuote", [](auto& b) { b.certData.clear(); }, noDamage, true, Block{0, 0}, Block{5, 0}},
    {"OtherCertificationDataType", [](auto& b) { b.certDataType = 6; }, noDamage, true, Block{0, 0},
     Block{6, CHAIN_SIZE}},
    {"AnyVersion", [](auto& b) { b.header.version = 4; }, noDamage, true, Block{0, 0}, Block{5, CHAIN_SIZE}},
    {"SignatureLengthOneShort",
     noChange,
     [](Bytes& q) { putLittleEndian(q, 432, static_cast<uint32_t>(q.size() - 437), 4); },
     false,
     {},
     {}},
    {"SignatureLengthOneLong",
     noChange,
     [](Bytes& q) { putLittleEndian(q, 432, static_cast<uint32_t>(q.size() - 435), 4); },
     false,
     {},
     {}},
    {"TrailingByte",
     noChange,
     [](Bytes& q) {
         q.push_back(0);
         refitSignatureLength(q);
     },
     false,
     {},
     {}},
    {"CertificationDataCutShort",
     noChange,
     [](Bytes& q) {
         q.pop_back();
         refitSignatureLength(q);
     },
     false,
     {},
     {}},
    // 6 + 0xFFFFFFFF would wrap a 32-bit sum.
    {"CertificationLengthAtItsLargest",
     noChange,
     [](Bytes& q) { putLittleEndian(q, 1016, 0xFFFFFFFF, 4); },
     false,
     {},
     {}},
    // The certification data is then read from 1012, where its type is 0xFFFF and its length runs
    // past the end.
    {"QeAuthenticationLengthPastTheEnd",
     noChange,
     [](Bytes& q) { putLittleEndian(q, 1012, 0xFFFF, 2); },
     false,
     {},
     {}},
    // A 1020-byte quote has 8 bytes from 1012: a QE authentication length of 7 does not fit, so the
    // certification data is read from 1012, type 7 with a length of 2 that ends at the end.
    {"QeAuthenticationLengthPastTheEndLeavesTheCertificationDataAtItsField", [](auto& b) { b.certData.clear(); },
     [](Bytes& q) {
         putLittleEndian(q, 1012, 7, 2);
         putLittleEndian(q, 1014, 2, 4);
     },
     true, std::nullopt, Block{7, 2}},
    // Six bytes of QE authentication data end a 1020-byte quote: no certification data block.
    {"QeAuthenticationDataEndsTheQuote",
     [](auto& b) {
         b.qeAuthData = Bytes(6, 0xAA);
         b.certData.clear();
     },
     [](Bytes& q) {
         q.resize(q.size() - 6);
         refitSignatureLength(q);
     },
     true, Block{0, 6}, std::nullopt},
    // Five bytes after the QE authentication data: too few for a certification data block's
    // type and length, and left over.
    {"TooFewBytesForTheCertificationHeader",
     [](auto& b) {
         b.qeAuthData = Bytes(6, 0xAA);
         b.certData.clear();
     },
     [](Bytes& q) {
         q.pop_back();
         refitSignatureLength(q);
     },
     false,
     {},
     {}},
    {"ShorterThanAnyQuote",
     noChange,
     [](Bytes& q) {
         q.resize(1019);
         refitSignatureLength(q);
     },
     false,
     {},
     {}},
    {"Empty", noChange, [](Bytes& q) { q.clear(); }, false, {}, {}},
};

class QuoteFraming : public testing::TestWithParam<FramingCase> {};

TEST_P(QuoteFraming, TakesEachBlockWholeOrNotAtAllAndEndsAtTheEnd)
{
    QuoteBuilder builder;
    builder.withCertificationData(CHAIN);
    GetParam().build(builder);
    Bytes quote = builder.build();
    GetParam().damage(quote);

    const auto framing = layout::readQuoteFraming(quote);
    ASSERT_EQ(framing.has_value(), GetParam().framed);
    if (!framing) {
        return;
    }
    EXPECT_EQ(framing->signatureDataLength, quote.size() - 436);

    const auto& auth = GetParam().qeAuthData;
    ASSERT_EQ(framing->qeAuthData.has_value(), auth.has_value());
    if (auth) {
        EXPECT_EQ(framing->qeAuthData->length, auth->length);
        EXPECT_EQ(framing->qeAuthData->data.data(), quote.data() + 1014) << "not a view into the quote";
        EXPECT_EQ(framing->qeAuthData->data.size(), auth->length);
    }
    const auto& cert = GetParam().qeCertData;
    ASSERT_EQ(framing->qeCertData.has_value(), cert.has_value());
    if (cert) {
        EXPECT_EQ(framing->qeCertData->type, cert->type);
        EXPECT_EQ(framing->qeCertData->length, cert->length);
        EXPECT_EQ(framing->qeCertData->data.data(), quote.data() + quote.size() - cert->length)
            << "not a view into the quote";
        EXPECT_EQ(framing->qeCertData->data.size(), cert->length);
    }
}

INSTANTIATE_TEST_SUITE_P(Quotes, QuoteFraming, testing::ValuesIn(FRAMING_CASES),
                         [](const auto& row) { return row.param.name; });

} // namespace
