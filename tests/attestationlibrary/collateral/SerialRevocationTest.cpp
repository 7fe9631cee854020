// Revocation compares serial numbers as the integers they are, sign included: a CRL entry revokes
// exactly the certificates whose serial equals it. Each row gives the content octets of the
// certificate's serial INTEGER and of the CRL entry's, and is run for every certificate that a CRL
// revokes, through each entry point that checks it.
#include "testpki/CollateralInputs.h"
#include "zuv/QuoteVerification.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace movra::zuv::testpki;

enum class Outcome {
    Revoked,
    NotRevoked,
    // DER allows one encoding of each integer; the other ones do not decode.
    CertificateRefused,
    CrlRefused,
};

struct SerialRow {
    const char* name;
    Bytes certificateSerial;
    Bytes crlEntrySerial;
    Outcome outcome;
};

const SerialRow SERIAL_ROWS[] = {
    {"ZeroOnBothSides", {0x00}, {0x00}, Outcome::Revoked},
    {"ZeroAgainstOne", {0x00}, {0x01}, Outcome::NotRevoked},
    {"PositiveAgainstItsNegative", {0x12, 0x34}, {0xED, 0xCC}, Outcome::NotRevoked},
    {"NegativeAgainstItsPositive", {0xED, 0xCC}, {0x12, 0x34}, Outcome::NotRevoked},
    {"NegativeOnBothSides", {0xED, 0xCC}, {0xED, 0xCC}, Outcome::Revoked},
    // -128 is the one octet 80, +128 needs 00 80: the same magnitude, one byte apart in DER.
    {"MinusAgainstPlusOneHundredTwentyEight", {0x80}, {0x00, 0x80}, Outcome::NotRevoked},
    {"HighBitOnBothSides", {0x00, 0x80, 0x01}, {0x00, 0x80, 0x01}, Outcome::Revoked},
    {"HighBitAgainstItsNegative", {0x00, 0x80, 0x01}, {0xFF, 0x7F, 0xFF}, Outcome::NotRevoked},
    {"TwentyOctetsOnBothSides", Bytes(20, 0x5C), Bytes(20, 0x5C), Outcome::Revoked},
    {"NeedlessLeadingZeroOnTheCertificate", {0x00, 0x12, 0x34}, {0x12, 0x34}, Outcome::CertificateRefused},
    {"NeedlessLeadingZeroOnTheCrlEntry", {0x12, 0x34}, {0x00, 0x12, 0x34}, Outcome::CrlRefused},
};

// One certificate that a CRL revokes, checked through one entry point.
struct Role {
    const char* name;
    // Gives the certificate the row's serial and lists the row's entry on the CRL that covers it.
    std::function<void(CollateralSpec&, const SerialRow&)> place;
    std::function<uint32_t(const Collateral&)> verify;
    Status revoked;
    Status crlRefused;
    // Absent for a CA: the test PKI cannot issue under a certificate that does not decode.
    std::optional<Status> certificateRefused;
};

void placeOnPck(CollateralSpec& spec, const SerialRow& row)
{
    spec.pki.pck.serialContent(row.certificateSerial);
    spec.editPckCrl = [entry = row.crlEntrySerial](CrlBuilder& crl) { crl.revokeContent(entry); };
}

void placeOnIntermediate(CollateralSpec& spec, const SerialRow& row)
{
    spec.pki.platformCa.serialContent(row.certificateSerial);
    spec.editRootCaCrl = [entry = row.crlEntrySerial](CrlBuilder& crl) { crl.revokeContent(entry); };
}

void placeOnTcbSigning(CollateralSpec& spec, const SerialRow& row)
{
    spec.pki.tcbSigning.serialContent(row.certificateSerial);
    spec.editRootCaCrl = [entry = row.crlEntrySerial](CrlBuilder& crl) { crl.revokeContent(entry); };
}

uint32_t verifyPckChain(const Collateral& collateral)
{
    return PckChainInputs(collateral).verifyAt(DEFAULT_CHECK_TIME);
}

uint32_t verifyQuote(const Collateral& c)
{
    return zuvAttestationVerifyQuote(c.quote.data(), static_cast<uint32_t>(c.quote.size()), c.pki.pck.pem.c_str(),
                                     c.pckCrl.c_str(), c.tcbInfo.c_str(), c.qeIdentity.c_str());
}

uint32_t verifyTcbInfo(const Collateral& collateral)
{
    return SignedDocumentInputs(collateral, SignedDocument::TcbInfo).verifyAt(DEFAULT_CHECK_TIME);
}

const Role ROLES[] = {
    {"PckInPckChainCheck", placeOnPck, verifyPckChain, STATUS_PCK_CERT_REVOKED, STATUS_CRL_UNSUPPORTED_FORMAT,
     STATUS_UNSUPPORTED_CERT_FORMAT},
    {"PckInQuoteCheck", placeOnPck, verifyQuote, STATUS_PCK_REVOKED, STATUS_UNSUPPORTED_PCK_CRL_FORMAT,
     STATUS_UNSUPPORTED_PCK_CERT_FORMAT},
    {"IntermediateInPckChainCheck", placeOnIntermediate, verifyPckChain, STATUS_INTERMEDIATE_CA_REVOKED,
     STATUS_CRL_UNSUPPORTED_FORMAT, std::nullopt},
    {"TcbSigningInTcbInfoCheck", placeOnTcbSigning, verifyTcbInfo, STATUS_TCB_SIGNING_CERT_REVOKED,
     STATUS_CRL_UNSUPPORTED_FORMAT, STATUS_UNSUPPORTED_CERT_FORMAT},
};

struct SerialCase {
    const Role* role;
    const SerialRow* row;
};

void PrintTo(const SerialCase& c, std::ostream* out)
{
    *out << c.role->name << "/" << c.row->name;
}

std::vector<SerialCase> serialCases()
{
    std::vector<SerialCase> cases;
    for (const Role& role : ROLES) {
        for (const SerialRow& row : SERIAL_ROWS) {
            if (row.outcome != Outcome::CertificateRefused || role.certificateRefused) {
                cases.push_back({&role, &row});
            }
        }
    }
    return cases;
}

Status expectedStatus(const SerialCase& c)
{
    switch (c.row->outcome) {
    case Outcome::Revoked:
        return c.role->revoked;
    case Outcome::NotRevoked:
        return STATUS_OK;
    case Outcome::CertificateRefused:
        return *c.role->certificateRefused;
    case Outcome::CrlRefused:
        return c.role->crlRefused;
    }
    return STATUS_OK;
}

class SerialRevocation : public ::testing::TestWithParam<SerialCase> {};

TEST_P(SerialRevocation, OnlyTheEqualIntegerRevokes)
{
    CollateralSpec spec;
    GetParam().role->place(spec, *GetParam().row);
    const Collateral collateral = makeCollateral(spec);

    EXPECT_EQ(GetParam().role->verify(collateral), static_cast<uint32_t>(expectedStatus(GetParam())));
}

INSTANTIATE_TEST_SUITE_P(Serials, SerialRevocation, ::testing::ValuesIn(serialCases()), [](const auto& testInfo) {
    return std::string(testInfo.param.role->name) + "_" + testInfo.param.row->name;
});

} // namespace
