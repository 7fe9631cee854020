// Where the host finds a quote's certification data: where the quote's framing reader finds it, in a
// version-3 quote, and nowhere else; and the PEM chain it reads there, the text before the first
// NUL, as the enclave reads it.
#include "zuv/host/QuoteCertificationData.hpp"
#include "testpki/CertificationDataNuls.h"
#include "testpki/QuoteBuilder.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace movra::zuv::verifytest {
namespace {

using Bytes = std::vector<uint8_t>;

// Writes the lowest size bytes of value, lowest byte first. The caller must make sure that at +
// size stays within the quote.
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

struct Found {
    uint16_t type;
    std::string data; // the certification data, always the last bytes of the quote
};

struct FindingCase {
    std::string name;
    std::function<void(testpki::QuoteBuilder&)> build;
    std::function<void(Bytes&)> damage;
    std::optional<Found> found;
};

void PrintTo(const FindingCase& row, std::ostream* out)
{
    *out << row.name;
}

const std::string CHAIN = "-----BEGIN CERTIFICATE-----\nchain\n-----END CERTIFICATE-----\n";

void noChange(testpki::QuoteBuilder&) {}
void noDamage(Bytes&) {}

const FindingCase FINDING_CASES[] = {
    {"PckChain", noChange, noDamage, Found{5, CHAIN}},
    {"WithQeAuthenticationData", [](auto& b) { b.qeAuthData = Bytes(37, 0xAA); }, noDamage, Found{5, CHAIN}},
    {"EmptyCertificationData", [](auto& b) { b.certData.clear(); }, noDamage, Found{5, ""}},
    {"OtherCertificationDataType", [](auto& b) { b.certDataType = 6; }, noDamage, Found{6, CHAIN}},
    {"Version2", [](auto& b) { b.header.version = 2; }, noDamage, std::nullopt},
    {"Version4", [](auto& b) { b.header.version = 4; }, noDamage, std::nullopt},
    {"TrailingByte", noChange,
     [](Bytes& q) {
         q.push_back(0);
         refitSignatureLength(q);
     },
     std::nullopt},
    {"ShorterThanAnyQuote", noChange,
     [](Bytes& q) {
         q.resize(1019);
         refitSignatureLength(q);
     },
     std::nullopt},
    // A QE authentication length of 7 does not fit in the 8 bytes from 1012 of a 1020-byte quote:
    // the library's parser reads the certification data from 1012 (type 7, length 2), and so must
    // the host.
    {"QeAuthenticationLengthPastTheEndLeavesTheCertificationDataAtItsField", [](auto& b) { b.certData.clear(); },
     [](Bytes& q) {
         putLittleEndian(q, 1012, 7, 2);
         putLittleEndian(q, 1014, 2, 4);
         q[1018] = 'a';
         q[1019] = 'b';
     },
     Found{7, "ab"}},
    // Six bytes of QE authentication data end a 1020-byte quote: the library's parser accepts it
    // with no certification data (type 0, nothing), and so must the host.
    {"QeAuthenticationDataEndsTheQuote",
     [](auto& b) {
         b.qeAuthData = Bytes(6, 0xAA);
         b.certData.clear();
     },
     [](Bytes& q) {
         q.resize(q.size() - 6);
         refitSignatureLength(q);
     },
     Found{0, ""}},
};

class CertificationDataFinding : public testing::TestWithParam<FindingCase> {};

TEST_P(CertificationDataFinding, FoundWhereTheFramingPutsItInAVersion3Quote)
{
    testpki::QuoteBuilder builder;
    builder.withCertificationData(CHAIN);
    GetParam().build(builder);
    Bytes quote = builder.build();
    GetParam().damage(quote);

    const auto found = host::findCertificationData(quote);
    const auto& expected = GetParam().found;
    ASSERT_EQ(found.has_value(), expected.has_value());
    if (!found) {
        return;
    }
    EXPECT_EQ(found->type, expected->type);
    EXPECT_EQ(std::string(found->data.begin(), found->data.end()), expected->data);
    EXPECT_EQ(found->data.data() + found->data.size(), quote.data() + quote.size()) << "not a view into the quote";
}

INSTANTIATE_TEST_SUITE_P(Quotes, CertificationDataFinding, testing::ValuesIn(FINDING_CASES),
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
