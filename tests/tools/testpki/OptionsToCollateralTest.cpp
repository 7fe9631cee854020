#include "OptionsToCollateral.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace movra::zuv::tools {
namespace {

Options parsed(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), {"--out", "set"});
    const ParsedOptions result = parseOptions(arguments);
    if (const auto* error = std::get_if<UsageError>(&result)) {
        ADD_FAILURE() << error->what();
        return {};
    }
    return std::get<Options>(result);
}

std::vector<std::string> statuses(const std::vector<testpki::TcbLevelSpec>& levels)
{
    std::vector<std::string> texts;
    for (const auto& level : levels) {
        texts.push_back(level.status);
    }
    return texts;
}

TEST(TcbLevelsFor, DefaultListRatesThePlatformUpToDate)
{
    const auto levels = tcbLevelsFor(parsed({"--tcb-components", "9,8,7,6,5,4,3,2,1,0,1,2,3,4,5,6", "--pce-svn", "4"}));
    ASSERT_EQ(levels.size(), 2u);
    EXPECT_EQ(levels[0].components, (std::array<uint32_t, 16>{9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(levels[0].pceSvn, 4u);
    EXPECT_EQ(statuses(levels), (std::vector<std::string>{"UpToDate", "OutOfDate"}));
}

TEST(TcbLevelsFor, TcbStatusRatesOnlyThePlatformsLevel)
{
    EXPECT_EQ(statuses(tcbLevelsFor(parsed({"--tcb-status", "ConfigurationNeeded"}))),
              (std::vector<std::string>{"ConfigurationNeeded", "OutOfDate"}));
}

TEST(TcbLevelsFor, AllZeroPlatformHasOneLevelNotTwoEqualOnes)
{
    const auto levels = tcbLevelsFor(
        parsed({"--tcb-components", "0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0", "--pce-svn", "0", "--tcb-status", "Revoked"}));
    EXPECT_EQ(statuses(levels), (std::vector<std::string>{"Revoked"}));
}

TEST(TcbLevelsFor, GivenLevelsReplaceTheDefaults)
{
    const auto levels = tcbLevelsFor(parsed({"--tcb-level", "3:1:OutOfDate", "--tcb-level", "20:2:UpToDate"}));
    EXPECT_EQ(statuses(levels), (std::vector<std::string>{"OutOfDate", "UpToDate"}));
    EXPECT_EQ(levels[1].components[0], 20u);
}

TEST(CollateralSettingsFor, MapsCertificatesRevocationsAndPlatform)
{
    const testpki::CollateralSpec settings = collateralSettingsFor(
        parsed({"--ca", "processor", "--not-after", "tcb-signing=2030-01-01T00:00:00Z", "--not-after",
                "processor-ca=2031-01-01T00:00:00Z", "--revoke", "intermediate", "--fmspc", "112233445566"}));
    EXPECT_EQ(settings.pki.pckIssuer, testpki::PckIssuer::ProcessorCa);
    EXPECT_EQ(settings.pki.tcbSigning.spec.notAfter.seconds, 1'893'456'000);
    EXPECT_EQ(settings.pki.processorCa.spec.notAfter.seconds, 1'924'992'000);
    EXPECT_EQ(settings.pki.pck.spec.notAfter.seconds, testpki::DEFAULT_NOT_AFTER);
    EXPECT_TRUE(settings.revokeIntermediate);
    EXPECT_FALSE(settings.revokePck || settings.revokeTcbSigning);
    EXPECT_EQ(settings.platform.fmspc, (testpki::Bytes{0x11, 0x22, 0x33, 0x44, 0x55, 0x66}));
    EXPECT_FALSE(settings.root);
}

TEST(CollateralSettingsFor, QuoteCarriesTheQeSvnAndCpuSvn)
{
    const testpki::CollateralSpec settings =
        collateralSettingsFor(parsed({"--qe-isvsvn", "300", "--cpu-svn", "0102030405060708090A0B0C0D0E0F10"}));
    testpki::QuoteBuilder quote;
    settings.editQuote(quote);
    EXPECT_EQ(quote.qeReport.isvSvn, 300);
    EXPECT_EQ(quote.body.cpuSvn[0], 0x01);
    EXPECT_EQ(quote.body.cpuSvn[15], 0x10);
    EXPECT_EQ(quote.qeReport.cpuSvn, quote.body.cpuSvn);
    EXPECT_FALSE(quote.quoteSignatureOverride || quote.qeReportSignatureOverride);
}

TEST(CollateralSettingsFor, QuoteBodyCarriesTheAttestedEnclaveFields)
{
    const testpki::CollateralSpec settings = collateralSettingsFor(
        parsed({"--report-data", std::string(126, '0') + "5A", "--mrenclave", std::string(64, 'E'), "--mrsigner",
                std::string(62, '0') + "51", "--isv-prod-id", "258", "--isv-svn", "772", "--attributes",
                "0300000000000000E700000000000000", "--misc-select", "000000F1"}));
    testpki::QuoteBuilder quote;
    settings.editQuote(quote);
    std::array<uint8_t, 64> reportData{};
    reportData[63] = 0x5A;
    EXPECT_EQ(quote.body.reportData, reportData);
    std::array<uint8_t, 32> mrEnclave{};
    mrEnclave.fill(0xEE);
    EXPECT_EQ(quote.body.mrEnclave, mrEnclave);
    EXPECT_EQ(quote.body.mrSigner[31], 0x51);
    EXPECT_EQ(quote.body.isvProdId, 258);
    EXPECT_EQ(quote.body.isvSvn, 772);
    EXPECT_EQ(quote.body.attributes[0], 0x03);
    EXPECT_EQ(quote.body.attributes[8], 0xE7);
    EXPECT_EQ(quote.body.miscSelect, 0xF1u);
    // The QE's report is not the attested enclave's.
    EXPECT_EQ(quote.qeReport.isvSvn, DEFAULT_QE_ISV_SVN);
    EXPECT_EQ(quote.qeReport.reportData, (std::array<uint8_t, 64>{}));
}

TEST(CollateralSettingsFor, UnsetEnclaveFieldsKeepTheBuildersValues)
{
    const testpki::CollateralSpec settings = collateralSettingsFor(parsed({"--isv-svn", "9"}));
    testpki::QuoteBuilder quote;
    quote.body.mrEnclave.fill(0x77);
    quote.body.reportData.fill(0x42);
    quote.body.isvProdId = 3;
    quote.body.miscSelect = 5;
    const kivo::EnclaveReportBody before = quote.body;
    settings.editQuote(quote);
    EXPECT_EQ(quote.body.isvSvn, 9);
    // Everything else as it was but the CPU SVN, which the platform's options give.
    quote.body.isvSvn = before.isvSvn;
    quote.body.cpuSvn = before.cpuSvn;
    EXPECT_EQ(quote.body.toBytes(), before.toBytes());
}

TEST(CollateralSettingsFor, DatesAndBrokenSignaturesReachTheirBuilders)
{
    const testpki::CollateralSpec settings = collateralSettingsFor(parsed(
        {"--crl-next-update", "root=2030-01-01T00:00:00Z", "--broken-signature", "pck-crl", "--qe-identity-next-update",
         "2029-05-05T05:05:05Z", "--broken-signature", "qe-identity", "--broken-signature", "qe-report"}));
    const testpki::KeyPair key = testpki::KeyPair::generate();
    testpki::CrlBuilder rootCrl(key);
    testpki::CrlBuilder pckCrl(key);
    settings.editRootCaCrl(rootCrl);
    settings.editPckCrl(pckCrl);
    EXPECT_EQ(rootCrl.nextUpdate->seconds, 1'893'456'000);
    EXPECT_EQ(rootCrl.signatureDefect, testpki::SignatureDefect::None);
    EXPECT_EQ(pckCrl.nextUpdate->seconds, testpki::DEFAULT_CRL_NEXT_UPDATE);
    EXPECT_EQ(pckCrl.signatureDefect, testpki::SignatureDefect::FlippedBit);

    testpki::EnclaveIdentityBuilder identity;
    settings.editQeIdentity(identity);
    EXPECT_EQ(identity.nextUpdate, "2029-05-05T05:05:05Z");
    EXPECT_EQ(identity.options.signatureMode, testpki::SignatureMode::Wrong);

    testpki::QuoteBuilder quote;
    settings.editQuote(quote);
    EXPECT_TRUE(quote.qeReportSignatureOverride);
    EXPECT_FALSE(quote.quoteSignatureOverride);
}

} // namespace
} // namespace movra::zuv::tools
