// A certificate that marks critical an extension nothing here acts on is refused by every entry
// point that reads it, in whichever role it stands; a critical flag on an extension that is
// processed, in whichever form the decoder reads it, changes nothing. The same holds for a CRL and
// its entries: such a CRL does not decode, in either role. The chain statuses name the
// position of the refused block, as for a missing required extension: the PCK chain is given PCK
// first and root last, the signing chain signing certificate first. The platform extension is acted
// on only in the PCK certificate: marked critical in another certificate it is refused by the
// verifier of that certificate's role, with the status of that role's flags.
#include "testpki/CollateralInputs.h"
#include "testpki/DerWriter.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

namespace {

using namespace movra::zuv::testpki;

// The entry point a row goes through, each with the default texts of the collateral.
enum class EntryPoint {
    PckCertificate, // zuvAttestationVerifyPCKCertificate
    Quote,          // zuvAttestationVerifyQuote
    TcbInfo,        // zuvAttestationVerifyTCBInfo
    PckCrl,         // zuvAttestationVerifyPCKRevocationList with the PCK CRL and its issuer chain
};

struct CriticalCase {
    const char* name;
    EntryPoint entryPoint;
    std::function<void(CollateralSpec&)> collateral;
    Status expected;
};

void PrintTo(const CriticalCase& row, std::ostream* out)
{
    *out << row.name;
}

constexpr const char* UNKNOWN_OID = "1.3.6.1.4.1.99999.1";

// Adds a critical extension of an unknown object to one certificate of the standard PKI.
std::function<void(CollateralSpec&)> unknownCritical(CertificateBuilder StandardPkiOptions::*certificate,
                                                     CriticalFlag flag = CriticalFlag::True)
{
    return [certificate, flag](CollateralSpec& spec) {
        (spec.pki.*certificate).extension(UNKNOWN_OID, der::integer(7), flag);
    };
}

// Writes the critical flag of one required extension of one certificate.
std::function<void(CollateralSpec&)> requiredFlag(CertificateBuilder StandardPkiOptions::*certificate,
                                                  RequiredExtension extension, CriticalFlag flag)
{
    return
        [certificate, extension, flag](CollateralSpec& spec) { (spec.pki.*certificate).criticalFlag(extension, flag); };
}

// Gives one certificate of the standard PKI a platform extension with this critical flag.
std::function<void(CollateralSpec&)> criticalPlatformExtension(CertificateBuilder StandardPkiOptions::*certificate,
                                                               CriticalFlag flag = CriticalFlag::True)
{
    return [certificate, flag](CollateralSpec& spec) {
        (spec.pki.*certificate).platformExtension(PlatformExtensionBuilder(), flag);
    };
}

const CriticalCase CRITICAL_CASES[] = {
    {"PckChainPckUnknownCritical", EntryPoint::PckCertificate, unknownCritical(&StandardPkiOptions::pck),
     STATUS_ROOT_CA_INVALID_EXTENSIONS},
    {"PckChainPckUnknownCriticalWrittenAsOne", EntryPoint::PckCertificate,
     unknownCritical(&StandardPkiOptions::pck, CriticalFlag::TrueAsOne), STATUS_ROOT_CA_INVALID_EXTENSIONS},
    {"PckChainIntermediateSubjectKeyIdCritical", EntryPoint::PckCertificate,
     requiredFlag(&StandardPkiOptions::platformCa, RequiredExtension::SubjectKeyIdentifier, CriticalFlag::True),
     STATUS_INTERMEDIATE_CA_INVALID_EXTENSIONS},
    {"PckChainRootCrlDistributionPointsCritical", EntryPoint::PckCertificate,
     requiredFlag(&StandardPkiOptions::rootCa, RequiredExtension::CrlDistributionPoints, CriticalFlag::True),
     STATUS_PCK_CERT_INVALID_EXTENSIONS},
    {"PckChainPckUnknownExplicitlyNotCritical", EntryPoint::PckCertificate,
     unknownCritical(&StandardPkiOptions::pck, CriticalFlag::ExplicitFalse), STATUS_OK},
    {"PckChainKeyUsageCriticalWrittenAsOne", EntryPoint::PckCertificate,
     requiredFlag(&StandardPkiOptions::pck, RequiredExtension::KeyUsage, CriticalFlag::TrueAsOne), STATUS_OK},
    {"PckChainCriticalPlatformExtension", EntryPoint::PckCertificate,
     criticalPlatformExtension(&StandardPkiOptions::pck), STATUS_OK},
    {"PckChainIntermediateCriticalPlatformExtension", EntryPoint::PckCertificate,
     criticalPlatformExtension(&StandardPkiOptions::platformCa), STATUS_INTERMEDIATE_CA_INVALID_EXTENSIONS},
    {"PckChainRootCriticalPlatformExtension", EntryPoint::PckCertificate,
     criticalPlatformExtension(&StandardPkiOptions::rootCa), STATUS_ROOT_CA_INVALID_EXTENSIONS},
    {"PckChainIntermediateNotCriticalPlatformExtension", EntryPoint::PckCertificate,
     criticalPlatformExtension(&StandardPkiOptions::platformCa, CriticalFlag::Absent), STATUS_OK},

    {"QuotePckUnknownCritical", EntryPoint::Quote, unknownCritical(&StandardPkiOptions::pck),
     STATUS_UNSUPPORTED_PCK_CERT_FORMAT},
    {"QuotePckAuthorityKeyIdCritical", EntryPoint::Quote,
     requiredFlag(&StandardPkiOptions::pck, RequiredExtension::AuthorityKeyIdentifier, CriticalFlag::True),
     STATUS_UNSUPPORTED_PCK_CERT_FORMAT},
    {"QuotePckCriticalPlatformExtension", EntryPoint::Quote, criticalPlatformExtension(&StandardPkiOptions::pck),
     STATUS_OK},
    {"QuotePckBasicConstraintsExplicitlyNotCritical", EntryPoint::Quote,
     requiredFlag(&StandardPkiOptions::pck, RequiredExtension::BasicConstraints, CriticalFlag::ExplicitFalse),
     STATUS_OK},

    {"TcbInfoSigningCertificateUnknownCritical", EntryPoint::TcbInfo, unknownCritical(&StandardPkiOptions::tcbSigning),
     STATUS_ROOT_CA_INVALID_EXTENSIONS},
    {"TcbInfoRootUnknownCritical", EntryPoint::TcbInfo, unknownCritical(&StandardPkiOptions::rootCa),
     STATUS_TCB_SIGNING_CERT_INVALID_EXTENSIONS},
    {"TcbInfoSigningCertificateCriticalPlatformExtension", EntryPoint::TcbInfo,
     criticalPlatformExtension(&StandardPkiOptions::tcbSigning), STATUS_TCB_SIGNING_CERT_INVALID_EXTENSIONS},
    {"TcbInfoRootCriticalPlatformExtension", EntryPoint::TcbInfo,
     criticalPlatformExtension(&StandardPkiOptions::rootCa), STATUS_ROOT_CA_INVALID_EXTENSIONS},

    {"PckCrlIntermediateCriticalPlatformExtension", EntryPoint::PckCrl,
     criticalPlatformExtension(&StandardPkiOptions::platformCa), STATUS_CRL_ISSUER_CHAIN_INVALID},
    {"PckCrlRootCriticalPlatformExtension", EntryPoint::PckCrl, criticalPlatformExtension(&StandardPkiOptions::rootCa),
     STATUS_CRL_ISSUER_CHAIN_INVALID},

    {"TcbInfoSigningCertificateKeyUsageCriticalWrittenAsOne", EntryPoint::TcbInfo,
     requiredFlag(&StandardPkiOptions::tcbSigning, RequiredExtension::KeyUsage, CriticalFlag::TrueAsOne), STATUS_OK},
};

uint32_t verifyThrough(EntryPoint entryPoint, const Collateral& collateral)
{
    switch (entryPoint) {
    case EntryPoint::PckCertificate:
        return PckChainInputs(collateral).verifyAt(DEFAULT_CHECK_TIME);
    case EntryPoint::Quote:
        return zuvAttestationVerifyQuote(collateral.quote.data(), static_cast<uint32_t>(collateral.quote.size()),
                                         collateral.pki.pck.pem.c_str(), collateral.pckCrl.c_str(),
                                         collateral.tcbInfo.c_str(), collateral.qeIdentity.c_str());
    case EntryPoint::TcbInfo:
        return SignedDocumentInputs(collateral, SignedDocument::TcbInfo).verifyAt(DEFAULT_CHECK_TIME);
    case EntryPoint::PckCrl:
        return zuvAttestationVerifyPCKRevocationList(collateral.pckCrl.c_str(), collateral.pckCrlIssuerChain.c_str(),
                                                     collateral.trustedRoot.c_str());
    }
    return STATUS_OK;
}

class CriticalExtensionStatus : public testing::TestWithParam<CriticalCase> {};

TEST_P(CriticalExtensionStatus, RefusesUnprocessedCriticalExtensionsInEveryRole)
{
    CollateralSpec spec;
    GetParam().collateral(spec);
    EXPECT_EQ(verifyThrough(GetParam().entryPoint, makeCollateral(spec)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, CriticalExtensionStatus, testing::ValuesIn(CRITICAL_CASES),
                         [](const testing::TestParamInfo<CriticalCase>& row) { return std::string(row.param.name); });

// The trusted root given beside the chain is read by the same parser.
TEST(CriticalExtensionStatusTrustedRoot, TrustedRootWithUnknownCriticalExtensionIsUnsupported)
{
    const Collateral collateral = makeCollateral();
    PckChainInputs inputs(collateral);
    inputs.trustedRoot = CertificateBuilder::rootCa()
                             .key(collateral.pki.rootCa.keyPair)
                             .extension(UNKNOWN_OID, der::integer(7), CriticalFlag::True)
                             .selfSigned()
                             .pem;
    EXPECT_EQ(inputs.verifyAt(DEFAULT_CHECK_TIME), STATUS_TRUSTED_ROOT_CA_UNSUPPORTED_FORMAT);
}

enum class CrlRole { RootCa, Pck };

// One CRL of a consistent collateral set edited, with the status of each entry point that reads it;
// those that do not read that CRL answer STATUS_OK.
struct CrlCriticalCase {
    const char* name;
    CrlRole crl;
    std::function<void(CrlBuilder&)> edit;
    Status pckChain;        // zuvAttestationVerifyPCKCertificate
    Status quote;           // zuvAttestationVerifyQuote (PCK CRL only)
    Status signedDocuments; // zuvAttestationVerifyTCBInfo and zuvAttestationVerifyEnclaveIdentity (root CA CRL only)
    Status crlEntryPoint;   // zuvAttestationVerifyPCKRevocationList with the CRL's own issuer chain
};

void PrintTo(const CrlCriticalCase& row, std::ostream* out)
{
    *out << row.name;
}

constexpr const char* CRL_NUMBER_OID = "2.5.29.20";
constexpr const char* DELTA_CRL_INDICATOR_OID = "2.5.29.27";
constexpr const char* ISSUING_DISTRIBUTION_POINT_OID = "2.5.29.28";
constexpr const char* REASON_CODE_OID = "2.5.29.21";
constexpr const char* CERTIFICATE_ISSUER_OID = "2.5.29.29";

// IssuingDistributionPoint ::= SEQUENCE { onlyContainsUserCerts [1] IMPLICIT BOOLEAN TRUE }
const Bytes ONLY_USER_CERTIFICATES = {0x30, 0x03, 0x81, 0x01, 0xFF};
// GeneralNames ::= SEQUENCE { dNSName [2] IMPLICIT IA5String "x" }
const Bytes ONE_DNS_NAME = {0x30, 0x03, 0x82, 0x01, 0x78};

// Adds an extension to the CRL.
std::function<void(CrlBuilder&)> crlExtension(const char* oid, Bytes value, bool critical)
{
    return [oid, value, critical](CrlBuilder& crl) { crl.addExtension(oid, value, critical); };
}

// Revokes another serial with one entry extension.
std::function<void(CrlBuilder&)> entryExtension(const char* oid, Bytes value, bool critical)
{
    return [oid, value, critical](CrlBuilder& crl) {
        crl.revoke({0x7F, 0x01});
        crl.revoked.back().extensions.push_back(RawExtension{oid, value, critical});
    };
}

constexpr Status CRL_FORMAT = STATUS_CRL_UNSUPPORTED_FORMAT;
constexpr Status PCK_CRL_FORMAT = STATUS_UNSUPPORTED_PCK_CRL_FORMAT;

const CrlCriticalCase CRL_CRITICAL_CASES[] = {
    {"RootCaCrlUnknownCritical", CrlRole::RootCa, crlExtension(UNKNOWN_OID, der::integer(7), true), CRL_FORMAT,
     STATUS_OK, CRL_FORMAT, CRL_FORMAT},
    {"RootCaCrlEntryCertificateIssuerCritical", CrlRole::RootCa,
     entryExtension(CERTIFICATE_ISSUER_OID, ONE_DNS_NAME, true), CRL_FORMAT, STATUS_OK, CRL_FORMAT, CRL_FORMAT},
    {"PckCrlUnknownCritical", CrlRole::Pck, crlExtension(UNKNOWN_OID, der::integer(7), true), CRL_FORMAT,
     PCK_CRL_FORMAT, STATUS_OK, CRL_FORMAT},
    {"PckCrlIssuingDistributionPointCritical", CrlRole::Pck,
     crlExtension(ISSUING_DISTRIBUTION_POINT_OID, ONLY_USER_CERTIFICATES, true), CRL_FORMAT, PCK_CRL_FORMAT, STATUS_OK,
     CRL_FORMAT},
    {"PckCrlDeltaCrlIndicatorCritical", CrlRole::Pck, crlExtension(DELTA_CRL_INDICATOR_OID, der::integer(1), true),
     CRL_FORMAT, PCK_CRL_FORMAT, STATUS_OK, CRL_FORMAT},
    {"PckCrlEntryReasonCodeCritical", CrlRole::Pck, entryExtension(REASON_CODE_OID, der::enumerated(1), true),
     CRL_FORMAT, PCK_CRL_FORMAT, STATUS_OK, CRL_FORMAT},
    {"PckCrlEntryCertificateIssuerCritical", CrlRole::Pck, entryExtension(CERTIFICATE_ISSUER_OID, ONE_DNS_NAME, true),
     CRL_FORMAT, PCK_CRL_FORMAT, STATUS_OK, CRL_FORMAT},

    {"PckCrlUnknownNotCritical", CrlRole::Pck, crlExtension(UNKNOWN_OID, der::integer(7), false), STATUS_OK, STATUS_OK,
     STATUS_OK, STATUS_OK},
    {"PckCrlNumberCritical", CrlRole::Pck,
     [](CrlBuilder& crl) {
         crl.crlNumber.reset();
         crl.addExtension(CRL_NUMBER_OID, der::integer(9), true);
     },
     STATUS_OK, STATUS_OK, STATUS_OK, STATUS_OK},
    {"PckCrlEntryReasonCodeNotCritical", CrlRole::Pck, entryExtension(REASON_CODE_OID, der::enumerated(1), false),
     STATUS_OK, STATUS_OK, STATUS_OK, STATUS_OK},
};

class CrlCriticalExtensionStatus : public testing::TestWithParam<CrlCriticalCase> {};

TEST_P(CrlCriticalExtensionStatus, RefusesUnprocessedCriticalExtensionsOfTheCrlAndItsEntries)
{
    const CrlCriticalCase& row = GetParam();
    CollateralSpec spec;
    (row.crl == CrlRole::RootCa ? spec.editRootCaCrl : spec.editPckCrl) = row.edit;
    const Collateral collateral = makeCollateral(spec);

    EXPECT_EQ(verifyThrough(EntryPoint::PckCertificate, collateral), row.pckChain) << "PCK certificate chain";
    EXPECT_EQ(verifyThrough(EntryPoint::Quote, collateral), row.quote) << "quote";
    for (const SignedDocument kind : {SignedDocument::TcbInfo, SignedDocument::QeIdentity}) {
        EXPECT_EQ(SignedDocumentInputs(collateral, kind).verifyAt(DEFAULT_CHECK_TIME), row.signedDocuments)
            << documentName(kind);
    }
    const bool rootCaCrl = row.crl == CrlRole::RootCa;
    EXPECT_EQ(zuvAttestationVerifyPCKRevocationList(
                  (rootCaCrl ? collateral.rootCaCrl : collateral.pckCrl).c_str(),
                  (rootCaCrl ? collateral.pki.rootCa.pem : collateral.pckCrlIssuerChain).c_str(),
                  collateral.trustedRoot.c_str()),
              row.crlEntryPoint)
        << "CRL entry point";
}

INSTANTIATE_TEST_SUITE_P(Cases, CrlCriticalExtensionStatus, testing::ValuesIn(CRL_CRITICAL_CASES),
                         [](const testing::TestParamInfo<CrlCriticalCase>& row) {
                             return std::string(row.param.name);
                         });

} // namespace
