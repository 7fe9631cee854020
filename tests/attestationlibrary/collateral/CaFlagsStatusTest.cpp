// Basic constraints and key usage by role, through every collateral entry point that sees the
// certificate: the root CA and the PCK CAs must be CAs with keyCertSign and cRLSign, the PCK
// certificate and the TCB signing certificate must be no CA and carry no pathLenConstraint, and a
// CA's pathLenConstraint must allow the CAs below it in the path (the last certificate of a path
// does not count: the PCK CA is the last of the PCK CRL's issuer chain). The quote entry point
// reads the PCK certificate alone and refuses one that is no end entity as one that does not
// decode. Each row changes the flags of one certificate of a consistent collateral set; entry
// points whose inputs do not hold it still answer STATUS_OK.
#include "testpki/CollateralInputs.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

using namespace movra::zuv::testpki;

// Names the certificate a row changes, which decides the statuses that can move: the root affects
// all four columns, the platform CA the PCK chain and the PCK CRL, the PCK certificate the PCK
// chain alone, and the TCB signing certificate the signed documents alone.
enum class Role { RootCa, PlatformCa, PckCertificate, TcbSigning };

enum class BasicConstraintsVariant {
    AsBuilt,
    CaTrue,
    CaFalse,
    NotASequence,      // an OCTET STRING where the SEQUENCE belongs
    CaTrueNotDer,      // cA TRUE written as 01, which only BER allows
    CaFalseWritten,    // cA FALSE written out although it is the default
    TwiceSecondCaTrue, // the extension as built, then another one saying cA TRUE
    PathLengthZero,    // cA TRUE, pathLenConstraint 0
    PathLengthOne,     // cA TRUE, pathLenConstraint 1
    PathLengthAbsent,  // cA TRUE without pathLenConstraint
    PathLengthNotCa,   // cA left out (FALSE) with pathLenConstraint 0
};

enum class KeyUsageVariant {
    AsBuilt,
    WithoutKeyCertSign,
    WithoutCrlSign,
    DigitalSignatureOnly,
    WithKeyCertSign,
    UnusedBitCountEight,
};

struct CaFlagsCase {
    const char* name;
    Role role;
    BasicConstraintsVariant basicConstraints;
    KeyUsageVariant keyUsage;
    Status pckChain;        // zuvAttestationVerifyPCKCertificate
    Status quote;           // zuvAttestationVerifyQuote
    Status signedDocuments; // zuvAttestationVerifyTCBInfo and zuvAttestationVerifyEnclaveIdentity
    Status pckCrl;          // zuvAttestationVerifyPCKRevocationList: PCK CRL, PCK CA and root
    Status rootCaCrl;       // zuvAttestationVerifyPCKRevocationList: root CA CRL, root alone
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// CaFlagsCase; without it a failure would print the struct as raw bytes.
void PrintTo(const CaFlagsCase& row, std::ostream* out)
{
    *out << row.name;
}

// Returns a reference into the options, so a change made through it lands in what makeCollateral
// builds from. TcbSigning leaves the switch for the last return, and a role added without a case
// of its own would end there too.
CertificateBuilder& builderOf(StandardPkiOptions& pki, Role role)
{
    switch (role) {
    case Role::RootCa:
        return pki.rootCa;
    case Role::PlatformCa:
        return pki.platformCa;
    case Role::PckCertificate:
        return pki.pck;
    case Role::TcbSigning:
        break;
    }
    return pki.tcbSigning;
}

constexpr const char* BASIC_CONSTRAINTS_OID = "2.5.29.19";
constexpr const char* KEY_USAGE_OID = "2.5.29.15";

void apply(CertificateBuilder& builder, BasicConstraintsVariant variant)
{
    switch (variant) {
    case BasicConstraintsVariant::AsBuilt:
        break;
    case BasicConstraintsVariant::CaTrue:
        builder.spec.isCa = true;
        break;
    case BasicConstraintsVariant::CaFalse:
        builder.spec.isCa = false;
        builder.spec.pathLength.reset();
        break;
    case BasicConstraintsVariant::NotASequence:
        builder.without(RequiredExtension::BasicConstraints).extension(BASIC_CONSTRAINTS_OID, {0x04, 0x01, 0xFF}, true);
        break;
    case BasicConstraintsVariant::CaTrueNotDer:
        builder.without(RequiredExtension::BasicConstraints)
            .extension(BASIC_CONSTRAINTS_OID, {0x30, 0x03, 0x01, 0x01, 0x01}, true);
        break;
    case BasicConstraintsVariant::CaFalseWritten:
        builder.without(RequiredExtension::BasicConstraints)
            .extension(BASIC_CONSTRAINTS_OID, {0x30, 0x03, 0x01, 0x01, 0x00}, true);
        break;
    case BasicConstraintsVariant::TwiceSecondCaTrue:
        builder.extension(BASIC_CONSTRAINTS_OID, {0x30, 0x03, 0x01, 0x01, 0xFF}, true);
        break;
    case BasicConstraintsVariant::PathLengthZero:
    case BasicConstraintsVariant::PathLengthOne:
        builder.spec.isCa = true;
        builder.spec.pathLength = variant == BasicConstraintsVariant::PathLengthOne ? 1 : 0;
        break;
    case BasicConstraintsVariant::PathLengthAbsent:
        builder.spec.isCa = true;
        builder.spec.pathLength.reset();
        break;
    case BasicConstraintsVariant::PathLengthNotCa:
        builder.without(RequiredExtension::BasicConstraints)
            .extension(BASIC_CONSTRAINTS_OID, {0x30, 0x03, 0x02, 0x01, 0x00}, true);
        break;
    }
}

void apply(CertificateBuilder& builder, KeyUsageVariant variant)
{
    switch (variant) {
    case KeyUsageVariant::AsBuilt:
        break;
    case KeyUsageVariant::WithoutKeyCertSign:
        // The complement is wider than 16 bits, so it is cast back before the mask is applied; the
        // other usage bits stay as they were.
        builder.spec.keyUsage &= static_cast<uint16_t>(~key_usage::KEY_CERT_SIGN);
        break;
    case KeyUsageVariant::WithoutCrlSign:
        builder.spec.keyUsage &= static_cast<uint16_t>(~key_usage::CRL_SIGN);
        break;
    case KeyUsageVariant::DigitalSignatureOnly:
        builder.spec.keyUsage = key_usage::DIGITAL_SIGNATURE;
        break;
    case KeyUsageVariant::WithKeyCertSign:
        builder.spec.keyUsage |= key_usage::KEY_CERT_SIGN;
        break;
    case KeyUsageVariant::UnusedBitCountEight:
        // 03 02 is a BIT STRING of two bytes: 08 counts the unused bits, where 0 to 7 is allowed,
        // and 06 sets keyCertSign (04) and cRLSign (02). Those bits are right for a CA, so the
        // refusal in the root row rests on the count.
        builder.without(RequiredExtension::KeyUsage).extension(KEY_USAGE_OID, {0x03, 0x02, 0x08, 0x06}, true);
        break;
    }
}

using B = BasicConstraintsVariant;
using K = KeyUsageVariant;
constexpr Status OK = STATUS_OK;
constexpr Status ROOT = STATUS_ROOT_CA_INVALID_EXTENSIONS;
constexpr Status INTERMEDIATE = STATUS_INTERMEDIATE_CA_INVALID_EXTENSIONS;
constexpr Status PCK = STATUS_PCK_CERT_INVALID_EXTENSIONS;
constexpr Status SIGNING = STATUS_TCB_SIGNING_CERT_INVALID_EXTENSIONS;
constexpr Status CRL_CHAIN = STATUS_CRL_ISSUER_CHAIN_INVALID;
constexpr Status QUOTE_PCK = STATUS_UNSUPPORTED_PCK_CERT_FORMAT;

const CaFlagsCase CA_FLAGS_CASES[] = {
    {"FlagsAsBuilt", Role::RootCa, B::AsBuilt, K::AsBuilt, OK, OK, OK, OK, OK},

    {"RootCaFalse", Role::RootCa, B::CaFalse, K::AsBuilt, ROOT, OK, ROOT, CRL_CHAIN, CRL_CHAIN},
    {"RootWithoutKeyCertSign", Role::RootCa, B::AsBuilt, K::WithoutKeyCertSign, ROOT, OK, ROOT, CRL_CHAIN, CRL_CHAIN},
    {"RootWithoutCrlSign", Role::RootCa, B::AsBuilt, K::WithoutCrlSign, ROOT, OK, ROOT, CRL_CHAIN, CRL_CHAIN},
    {"RootCaTrueNotDer", Role::RootCa, B::CaTrueNotDer, K::AsBuilt, ROOT, OK, ROOT, CRL_CHAIN, CRL_CHAIN},
    {"RootKeyUsageDoesNotDecode", Role::RootCa, B::AsBuilt, K::UnusedBitCountEight, ROOT, OK, ROOT, CRL_CHAIN,
     CRL_CHAIN},
    {"RootPathLengthZero", Role::RootCa, B::PathLengthZero, K::AsBuilt, ROOT, OK, OK, OK, OK},
    {"RootPathLengthAbsent", Role::RootCa, B::PathLengthAbsent, K::AsBuilt, OK, OK, OK, OK, OK},

    {"IntermediateCaFalseWithoutKeyCertSign", Role::PlatformCa, B::CaFalse, K::DigitalSignatureOnly, INTERMEDIATE, OK,
     OK, CRL_CHAIN, OK},
    {"IntermediateCaFalse", Role::PlatformCa, B::CaFalse, K::AsBuilt, INTERMEDIATE, OK, OK, CRL_CHAIN, OK},
    {"IntermediateWithoutKeyCertSign", Role::PlatformCa, B::AsBuilt, K::WithoutKeyCertSign, INTERMEDIATE, OK, OK,
     CRL_CHAIN, OK},
    {"IntermediateWithoutCrlSign", Role::PlatformCa, B::AsBuilt, K::WithoutCrlSign, INTERMEDIATE, OK, OK, CRL_CHAIN,
     OK},
    {"IntermediateBasicConstraintsDoNotDecode", Role::PlatformCa, B::NotASequence, K::AsBuilt, INTERMEDIATE, OK, OK,
     CRL_CHAIN, OK},
    {"IntermediatePathLengthOne", Role::PlatformCa, B::PathLengthOne, K::AsBuilt, OK, OK, OK, OK, OK},
    {"IntermediatePathLengthAbsent", Role::PlatformCa, B::PathLengthAbsent, K::AsBuilt, OK, OK, OK, OK, OK},

    {"PckCaTrue", Role::PckCertificate, B::CaTrue, K::AsBuilt, PCK, QUOTE_PCK, OK, OK, OK},
    {"PckWithKeyCertSign", Role::PckCertificate, B::AsBuilt, K::WithKeyCertSign, PCK, QUOTE_PCK, OK, OK, OK},
    {"PckSecondBasicConstraintsSayCa", Role::PckCertificate, B::TwiceSecondCaTrue, K::AsBuilt, PCK, QUOTE_PCK, OK, OK,
     OK},
    {"PckCaFalseWrittenOut", Role::PckCertificate, B::CaFalseWritten, K::AsBuilt, PCK, QUOTE_PCK, OK, OK, OK},
    {"PckKeyUsageDoesNotDecode", Role::PckCertificate, B::AsBuilt, K::UnusedBitCountEight, PCK, QUOTE_PCK, OK, OK, OK},
    {"PckPathLengthWithoutCa", Role::PckCertificate, B::PathLengthNotCa, K::AsBuilt, PCK, QUOTE_PCK, OK, OK, OK},

    {"TcbSigningCaTrue", Role::TcbSigning, B::CaTrue, K::AsBuilt, OK, OK, SIGNING, OK, OK},
    {"TcbSigningWithKeyCertSign", Role::TcbSigning, B::AsBuilt, K::WithKeyCertSign, OK, OK, SIGNING, OK, OK},
    {"TcbSigningBasicConstraintsDoNotDecode", Role::TcbSigning, B::NotASequence, K::AsBuilt, OK, OK, SIGNING, OK, OK},
    {"TcbSigningPathLengthWithoutCa", Role::TcbSigning, B::PathLengthNotCa, K::AsBuilt, OK, OK, SIGNING, OK, OK},
};

class CaFlagsStatus : public testing::TestWithParam<CaFlagsCase> {};

TEST_P(CaFlagsStatus, IsTheRoleStatusOfEveryEntryPointThatSeesTheCertificate)
{
    const CaFlagsCase& row = GetParam();
    CollateralSpec spec;
    apply(builderOf(spec.pki, row.role), row.basicConstraints);
    apply(builderOf(spec.pki, row.role), row.keyUsage);
    const Collateral collateral = makeCollateral(spec);

    EXPECT_EQ(PckChainInputs(collateral).verifyAt(DEFAULT_CHECK_TIME), row.pckChain) << "PCK certificate chain";
    EXPECT_EQ(zuvAttestationVerifyQuote(collateral.quote.data(), static_cast<uint32_t>(collateral.quote.size()),
                                        collateral.pki.pck.pem.c_str(), collateral.pckCrl.c_str(),
                                        collateral.tcbInfo.c_str(), collateral.qeIdentity.c_str()),
              row.quote)
        << "quote";
    for (const SignedDocument kind : {SignedDocument::TcbInfo, SignedDocument::QeIdentity}) {
        EXPECT_EQ(SignedDocumentInputs(collateral, kind).verifyAt(DEFAULT_CHECK_TIME), row.signedDocuments)
            << documentName(kind);
    }
    EXPECT_EQ(zuvAttestationVerifyPCKRevocationList(collateral.pckCrl.c_str(), collateral.pckCrlIssuerChain.c_str(),
                                                    collateral.trustedRoot.c_str()),
              row.pckCrl)
        << "PCK CRL";
    EXPECT_EQ(zuvAttestationVerifyPCKRevocationList(collateral.rootCaCrl.c_str(), collateral.pki.rootCa.pem.c_str(),
                                                    collateral.trustedRoot.c_str()),
              row.rootCaCrl)
        << "root CA CRL";
}

// The row name becomes part of the test name, so it has to be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Rows, CaFlagsStatus, testing::ValuesIn(CA_FLAGS_CASES),
                         [](const auto& row) { return std::string(row.param.name); });

} // namespace
