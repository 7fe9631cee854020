// A certificate that marks critical an extension nothing here acts on is refused by every entry
// point that reads it, in whichever role it stands; a critical flag on an extension that is
// processed, in whichever form the decoder reads it, changes nothing. The chain statuses name the
// position of the refused block, as for a missing required extension: the PCK chain is given PCK
// first and root last, the signing chain signing certificate first.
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
     [](CollateralSpec& spec) { spec.pki.pck.platformExtension(PlatformExtensionBuilder(), CriticalFlag::True); },
     STATUS_OK},

    {"QuotePckUnknownCritical", EntryPoint::Quote, unknownCritical(&StandardPkiOptions::pck),
     STATUS_UNSUPPORTED_PCK_CERT_FORMAT},
    {"QuotePckAuthorityKeyIdCritical", EntryPoint::Quote,
     requiredFlag(&StandardPkiOptions::pck, RequiredExtension::AuthorityKeyIdentifier, CriticalFlag::True),
     STATUS_UNSUPPORTED_PCK_CERT_FORMAT},
    {"QuotePckBasicConstraintsExplicitlyNotCritical", EntryPoint::Quote,
     requiredFlag(&StandardPkiOptions::pck, RequiredExtension::BasicConstraints, CriticalFlag::ExplicitFalse),
     STATUS_OK},

    {"TcbInfoSigningCertificateUnknownCritical", EntryPoint::TcbInfo, unknownCritical(&StandardPkiOptions::tcbSigning),
     STATUS_ROOT_CA_INVALID_EXTENSIONS},
    {"TcbInfoRootUnknownCritical", EntryPoint::TcbInfo, unknownCritical(&StandardPkiOptions::rootCa),
     STATUS_TCB_SIGNING_CERT_INVALID_EXTENSIONS},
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

} // namespace
