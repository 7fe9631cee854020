// Where the host finds a quote's certification data: exactly where the library's quote parser
// finds it, and nowhere for a quote the parser refuses; and the PEM chain it reads there, the text
// before the first NUL, as the enclave reads it.
#include "zuv/host/QuoteCertificationData.hpp"
#include "testpki/CertificationDataNuls.h"
#include "testpki/QuoteBuilder.h"
#include "zuv/QuoteVerification.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace movra::zuv::verifytest {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr size_t SIGNATURE_DATA_LENGTH_AT = 432;
constexpr size_t QE_AUTH_LENGTH_AT = 1012;

void putLittleEndian(Bytes& quote, size_t at, uint32_t value, size_t size)
{
    for (size_t i = 0; i < size; ++i) {
        quote[at + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// The signature data length set to what follows it, after a change of the quote's length.
void refitSignatureLength(Bytes& quote)
{
    putLittleEndian(quote, SIGNATURE_DATA_LENGTH_AT, static_cast<uint32_t>(quote.size() - 436), 4);
}

struct FramingCase {
    std::string name;
    std::function<void(testpki::QuoteBuilder&)> build;
    std::function<void(Bytes&)> damage;
    bool found;
};

void noChange(testpki::QuoteBuilder&) {}
void noDamage(Bytes&) {}

class CertificationDataFraming : public testing::TestWithParam<FramingCase> {};

TEST_P(CertificationDataFraming, FoundWhereAndOnlyWhereTheLibraryFindsIt)
{
    testpki::QuoteBuilder builder;
    builder.withCertificationData("-----BEGIN CERTIFICATE-----\nchain\n-----END CERTIFICATE-----\n");
    GetParam().build(builder);
    Bytes quote = builder.build();
    GetParam().damage(quote);

    const auto found = host::findCertificationData(quote);
    uint32_t librarySize = 0;
    const uint32_t libraryStatus =
        zuvAttestationGetQECertificationDataSize(quote.data(), static_cast<uint32_t>(quote.size()), &librarySize);
    ASSERT_EQ(found.has_value(), GetParam().found);
    ASSERT_EQ(libraryStatus == STATUS_OK, GetParam().found) << libraryStatus;
    if (!found) {
        return;
    }
    Bytes libraryData(librarySize + 1); // never empty: the library takes no null buffer
    uint16_t libraryType = 0;
    ASSERT_EQ(zuvAttestationGetQECertificationData(quote.data(), static_cast<uint32_t>(quote.size()), librarySize,
                                                   libraryData.data(), &libraryType),
              STATUS_OK);
    EXPECT_EQ(found->type, libraryType);
    EXPECT_TRUE(std::ranges::equal(found->data, std::span(libraryData).first(librarySize)));
    EXPECT_EQ(found->data.data() + found->data.size(), quote.data() + quote.size()) << "not a view into the quote";
}

const FramingCase FRAMING_CASES[] = {
    {"PckChain", noChange, noDamage, true},
    {"WithQeAuthenticationData", [](auto& b) { b.qeAuthData = Bytes(37, 0xAA); }, noDamage, true},
    {"EmptyCertificationData", [](auto& b) { b.certData.clear(); }, noDamage, true},
    {"OtherCertificationDataType", [](auto& b) { b.certDataType = 6; }, noDamage, true},
    {"Version4", [](auto& b) { b.header.version = 4; }, noDamage, false},
    {"SignatureLengthOneShort", noChange,
     [](Bytes& q) { putLittleEndian(q, SIGNATURE_DATA_LENGTH_AT, static_cast<uint32_t>(q.size() - 437), 4); }, false},
    {"TrailingByte", noChange,
     [](Bytes& q) {
         q.push_back(0);
         refitSignatureLength(q);
     },
     false},
    {"CertificationDataCutShort", noChange,
     [](Bytes& q) {
         q.pop_back();
         refitSignatureLength(q);
     },
     false},
    {"QeAuthenticationLengthPastTheEnd", noChange, [](Bytes& q) { putLittleEndian(q, QE_AUTH_LENGTH_AT, 0xFFFF, 2); },
     false},
    {"ShorterThanAnyQuote", noChange,
     [](Bytes& q) {
         q.resize(1019);
         refitSignatureLength(q);
     },
     false},
};

INSTANTIATE_TEST_SUITE_P(Quotes, CertificationDataFraming, testing::ValuesIn(FRAMING_CASES),
                         [](const auto& row) { return row.param.name; });

class CertificationDataNul : public testing::TestWithParam<testpki::NulPlacement> {};

TEST_P(CertificationDataNul, PckChainTextEndsAtTheFirstNul)
{
    static const testpki::StandardPki pki = testpki::makeStandardPki();
    testpki::QuoteBuilder builder;
    builder.withCertificationData(GetParam().certificationData(pki));
    const Bytes quote = builder.build();

    const auto found = host::findCertificationData(quote);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(host::pckChainText(found->data), GetParam().textBeforeNul(pki));
}

INSTANTIATE_TEST_SUITE_P(Placements, CertificationDataNul, testing::ValuesIn(testpki::nulPlacements()),
                         [](const auto& row) { return std::string(row.param.name); });

} // namespace
} // namespace movra::zuv::verifytest
