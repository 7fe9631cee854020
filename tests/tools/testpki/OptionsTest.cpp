#include "Options.h"
#include "OptionValues.h"
#include "Usage.h"
#include "testpki/Collateral.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace movra::zuv::tools {
namespace {

// Puts the required option first, so the row's own arguments stay at the end of the line. That
// matters for a row such as MissingValueAtTheEnd, where the option under test must be the last
// argument. The vector is taken by value, so the caller's list is not changed.
std::vector<std::string> withOut(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), {"--out", "set"});
    return arguments;
}

// The check runs only after the line has been accepted, so it can read the Options without asking
// whether parsing succeeded.
struct ValidCase {
    const char* name;
    std::vector<std::string> arguments;
    std::function<void(const Options&)> check;
};

void PrintTo(const ValidCase& row, std::ostream* out)
{
    *out << row.name;
}

class ValidCommandLine : public testing::TestWithParam<ValidCase> {};

TEST_P(ValidCommandLine, SetsWhatTheOptionsSay)
{
    const ParsedOptions parsed = parseOptions(GetParam().arguments);
    // FAIL() leaves the test with the parser's own message. Without it, std::get below would throw
    // std::bad_variant_access and the reason would be lost.
    if (const auto* error = std::get_if<UsageError>(&parsed)) {
        FAIL() << "refused: " << error->what();
    }
    GetParam().check(std::get<Options>(parsed));
}

// The row for a line with no further options compares with this object instead of literals, so it
// keeps holding when the defaults of the platform fields change.
const testpki::PlatformFields DEFAULT_PLATFORM;

INSTANTIATE_TEST_SUITE_P(
    Options, ValidCommandLine,
    testing::Values(
        ValidCase{"OnlyOutKeepsEveryDefault", withOut({}),
                  [](const Options& o) {
                      EXPECT_EQ(o.outFolder, "set");
                      EXPECT_FALSE(o.force);
                      EXPECT_EQ(o.pckIssuer, testpki::PckIssuer::PlatformCa);
                      EXPECT_EQ(o.platform.fmspc, DEFAULT_PLATFORM.fmspc);
                      EXPECT_EQ(o.platform.componentSvns, DEFAULT_PLATFORM.componentSvns);
                      EXPECT_EQ(o.qeIsvSvn, DEFAULT_QE_ISV_SVN);
                      EXPECT_FALSE(o.tcbStatus);
                      EXPECT_TRUE(o.tcbLevels.empty() && o.revocations.empty() && o.brokenSignatures.empty());
                      EXPECT_TRUE(o.notAfter.empty() && o.crlNextUpdate.empty() && !o.rootCaFile);
                  }},
        ValidCase{"ValuesAfterEquals",
                  {"--out=set", "--fmspc=00A0B0C0D0E0", "--force"},
                  [](const Options& o) {
                      EXPECT_EQ(o.outFolder, "set");
                      EXPECT_TRUE(o.force);
                      EXPECT_EQ(o.platform.fmspc, (testpki::Bytes{0x00, 0xA0, 0xB0, 0xC0, 0xD0, 0xE0}));
                  }},
        ValidCase{"HexInEitherCase",
                  withOut({"--pce-id", "aB01", "--ppid", "000102030405060708090a0b0c0d0e0F", "--cpu-svn",
                           "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"}),
                  [](const Options& o) {
                      EXPECT_EQ(o.platform.pceId, (testpki::Bytes{0xAB, 0x01}));
                      EXPECT_EQ(o.platform.ppid.size(), 16u);
                      EXPECT_EQ(o.platform.ppid[15], 0x0F);
                      EXPECT_EQ(o.platform.cpuSvn, testpki::Bytes(16, 0xFF));
                  }},
        ValidCase{"ProcessorCa", withOut({"--ca", "processor"}),
                  [](const Options& o) { EXPECT_EQ(o.pckIssuer, testpki::PckIssuer::ProcessorCa); }},
        ValidCase{"PlatformNumbersAtTheirLimits",
                  withOut({"--tcb-components", "0,255,0,0,0,0,0,0,0,0,0,0,0,0,0,9", "--pce-svn", "65535", "--qe-isvsvn",
                           "0"}),
                  [](const Options& o) {
                      EXPECT_EQ(o.platform.componentSvns,
                                (std::array<int64_t, 16>{0, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9}));
                      EXPECT_EQ(o.platform.pceSvn, 65535);
                      EXPECT_EQ(o.qeIsvSvn, 0);
                  }},
        ValidCase{"AnyStatusText", withOut({"--tcb-status", "SWHardeningNeeded"}),
                  [](const Options& o) { EXPECT_EQ(o.tcbStatus, "SWHardeningNeeded"); }},
        ValidCase{"TcbLevelsInTheOrderGiven",
                  withOut({"--tcb-level", "5:7:UpToDate", "--tcb-level",
                           "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16:3:Out:Of:Date"}),
                  [](const Options& o) {
                      ASSERT_EQ(o.tcbLevels.size(), 2u);
                      EXPECT_EQ(o.tcbLevels[0].components,
                                (std::array<uint32_t, 16>{5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5}));
                      EXPECT_EQ(o.tcbLevels[0].pceSvn, 7u);
                      EXPECT_EQ(o.tcbLevels[0].status, "UpToDate");
                      EXPECT_EQ(o.tcbLevels[1].components[15], 16u);
                      EXPECT_EQ(o.tcbLevels[1].status, "Out:Of:Date");
                  }},
        ValidCase{"RepeatedRevocationsAndSignatures",
                  withOut({"--revoke", "pck", "--revoke", "tcb-signing", "--revoke", "pck", "--broken-signature",
                           "quote", "--broken-signature", "root-crl"}),
                  [](const Options& o) {
                      EXPECT_EQ(o.revocations, (std::set<Revocation>{Revocation::Pck, Revocation::TcbSigning}));
                      EXPECT_EQ(o.brokenSignatures, (std::set<SignedItem>{SignedItem::Quote, SignedItem::RootCrl}));
                  }},
        ValidCase{"TcbEvaluationNumber", withOut({"--tcb-evaluation-number", "9"}),
                  [](const Options& o) { EXPECT_EQ(o.tcbEvaluationDataNumber, 9u); }},
        ValidCase{"DatesPerRole",
                  withOut({"--not-after", "pck=2025-06-30T12:00:00Z", "--not-after=root=2040-02-29T23:59:59Z",
                           "--crl-next-update", "pck=2025-03-01T00:00:00Z", "--tcb-info-next-update",
                           "2025-01-01T00:00:00Z", "--qe-identity-next-update", "9999-12-31T23:59:59Z"}),
                  [](const Options& o) {
                      EXPECT_EQ(o.notAfter.at(CertificateRole::Pck).seconds, 1'751'284'800);
                      EXPECT_EQ(o.notAfter.at(CertificateRole::Root).text, "2040-02-29T23:59:59Z");
                      EXPECT_EQ(o.crlNextUpdate.at(CrlRole::Pck).seconds, 1'740'787'200);
                      EXPECT_FALSE(o.crlNextUpdate.contains(CrlRole::Root));
                      EXPECT_EQ(o.tcbInfoNextUpdate->seconds, testpki::DEFAULT_DOCUMENT_ISSUE_DATE);
                      EXPECT_EQ(o.qeIdentityNextUpdate->seconds, 253'402'300'799);
                  }},
        ValidCase{"ExistingRoot", withOut({"--root-ca", "root.pem", "--root-key", "root.key.pem"}),
                  [](const Options& o) {
                      EXPECT_EQ(o.rootCaFile, "root.pem");
                      EXPECT_EQ(o.rootKeyFile, "root.key.pem");
                  }},
        ValidCase{
            "HelpEndsTheCommandLine", {"--help", "--no-such-option"}, [](const Options& o) { EXPECT_TRUE(o.help); }},
        ValidCase{"AttestedEnclaveFieldsUnsetByDefault", withOut({}),
                  [](const Options& o) {
                      EXPECT_FALSE(o.enclave.reportData || o.enclave.mrEnclave || o.enclave.mrSigner);
                      EXPECT_FALSE(o.enclave.isvProdId || o.enclave.isvSvn || o.enclave.attributes);
                      EXPECT_FALSE(o.enclave.miscSelect || o.boundNonce || o.reportDataTail);
                  }},
        ValidCase{"AttestedEnclaveFieldsAtTheirLimits",
                  withOut({"--report-data", std::string(126, 'f') + "0A", "--mrenclave", std::string(64, '1'),
                           "--mrsigner", "aB" + std::string(62, '0'), "--isv-prod-id", "65535", "--isv-svn", "0",
                           "--attributes", "0700000000000000E700000000000000", "--misc-select", "8000001F"}),
                  [](const Options& o) {
                      EXPECT_EQ(o.enclave.reportData->size(), 64u);
                      EXPECT_EQ(o.enclave.reportData->front(), 0xFF);
                      EXPECT_EQ(o.enclave.reportData->back(), 0x0A);
                      EXPECT_EQ(o.enclave.mrEnclave, testpki::Bytes(32, 0x11));
                      EXPECT_EQ(o.enclave.mrSigner->front(), 0xAB);
                      EXPECT_EQ(o.enclave.isvProdId, 65535);
                      EXPECT_EQ(o.enclave.isvSvn, 0);
                      EXPECT_EQ(o.enclave.attributes->at(0), 0x07);
                      EXPECT_EQ(o.enclave.attributes->at(8), 0xE7);
                      EXPECT_EQ(o.enclave.miscSelect, 0x8000001Fu);
                  }},
        // SHA-256("abc") is BA7816BF...15AD; "YWJj" is "abc" in base64.
        ValidCase{"BoundNonceWithoutTailEndsInZeros", withOut({"--bind-nonce", "YWJj"}),
                  [](const Options& o) {
                      ASSERT_TRUE(o.enclave.reportData);
                      EXPECT_EQ(upperHex(*o.enclave.reportData),
                                "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD" +
                                    std::string(64, '0'));
                  }},
        ValidCase{"BoundNonceThenTail",
                  withOut({"--bind-nonce", "YWJj", "--report-data-tail",
                           "00112233445566778899AABBCCDDEEFF"
                           "0123456789ABCDEF0123456789ABCDEF"}),
                  [](const Options& o) {
                      ASSERT_TRUE(o.enclave.reportData);
                      EXPECT_EQ(upperHex(*o.enclave.reportData),
                                "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"
                                "00112233445566778899AABBCCDDEEFF0123456789ABCDEF0123456789ABCDEF");
                  }},
        // 0xFB 0xFF in both alphabets, padded and not: the same two bytes.
        ValidCase{"NonceInEitherAlphabet", withOut({"--bind-nonce", "-_8"}),
                  [](const Options& o) {
                      EXPECT_EQ(o.boundNonce, (testpki::Bytes{0xFB, 0xFF}));
                  }},
        ValidCase{"NonceWithPadding", withOut({"--bind-nonce", "+/8="}),
                  [](const Options& o) {
                      EXPECT_EQ(o.boundNonce, (testpki::Bytes{0xFB, 0xFF}));
                  }},
        ValidCase{"LargestNonce", withOut({"--bind-nonce", std::string(1366, 'A')}),
                  [](const Options& o) { EXPECT_EQ(o.boundNonce, testpki::Bytes(MAX_BOUND_NONCE_SIZE, 0)); }},
        ValidCase{"Fleet", withOut({"--fleet", "50"}), [](const Options& o) { EXPECT_EQ(o.fleetSize, 50u); }},
        ValidCase{"ShortHelp", {"-h"}, [](const Options& o) { EXPECT_TRUE(o.help); }}),
    [](const testing::TestParamInfo<ValidCase>& row) { return row.param.name; });

struct InvalidCase {
    const char* name;
    std::vector<std::string> arguments;
    std::string message;
};

void PrintTo(const InvalidCase& row, std::ostream* out)
{
    *out << row.name;
}

class InvalidCommandLine : public testing::TestWithParam<InvalidCase> {};

TEST_P(InvalidCommandLine, IsRefusedWithItsReason)
{
    const ParsedOptions parsed = parseOptions(GetParam().arguments);
    // get_if gives null when the line was accepted, and the assertion then ends the test before
    // the pointer is used.
    const auto* error = std::get_if<UsageError>(&parsed);
    ASSERT_NE(error, nullptr) << "accepted";
    // Converted to std::string because EXPECT_EQ on two character pointers would compare the
    // addresses and not the texts.
    EXPECT_EQ(std::string(error->what()), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Options, InvalidCommandLine,
    testing::Values(
        InvalidCase{"NoArguments", {}, "missing --out DIR (the folder to write the set into)"},
        InvalidCase{"UnknownOption", withOut({"--colour"}), "unknown option '--colour'"},
        InvalidCase{"MisspeltOption", withOut({"--fmpsc", "00906EA10000"}),
                    "unknown option '--fmpsc' (did you mean '--fmspc'?)"},
        InvalidCase{"PositionalArgument", {"set"}, "unexpected argument 'set' (options start with --)"},
        InvalidCase{"MissingValueAtTheEnd", withOut({"--pce-svn"}), "--pce-svn needs a value (see --help)"},
        InvalidCase{"OptionTakenForAValue", {"--out", "--force"}, "--out needs a value (see --help)"},
        InvalidCase{"EmptyOut", {"--out="}, "--out needs a value (see --help)"},
        InvalidCase{"FlagWithAValue", withOut({"--force=yes"}), "--force takes no value"},
        InvalidCase{"SingleOptionTwice", withOut({"--fmspc", "00906EA10000", "--fmspc", "00906EA10000"}),
                    "--fmspc given twice"},
        InvalidCase{"UnknownCa", withOut({"--ca", "root"}), "--ca: expected one of platform, processor, got 'root'"},
        InvalidCase{"ShortFmspc", withOut({"--fmspc", "00906E"}),
                    "--fmspc: expected 12 hexadecimal digits, got 6 characters in '00906E'"},
        InvalidCase{"NonHexPceId", withOut({"--pce-id", "00G0"}),
                    "--pce-id: expected 4 hexadecimal digits, got '00G0'"},
        InvalidCase{"OddPpid", withOut({"--ppid", "0"}),
                    "--ppid: expected 32 hexadecimal digits, got 1 characters in '0'"},
        InvalidCase{"PceSvnOutOfRange", withOut({"--pce-svn", "65536"}),
                    "--pce-svn: '65536' is out of range: expected a number from 0 to 65535"},
        InvalidCase{"HugeNumber", withOut({"--qe-isvsvn", "99999999999999999999999"}),
                    "--qe-isvsvn: '99999999999999999999999' is out of range: expected a number from 0 to 65535"},
        InvalidCase{"NegativeNumber", withOut({"--qe-isvsvn", "-1"}),
                    "--qe-isvsvn: expected a number from 0 to 65535, got '-1'"},
        InvalidCase{"ShortReportData", withOut({"--report-data", std::string(64, '0')}),
                    "--report-data: expected 128 hexadecimal digits, got 64 characters in '" + std::string(64, '0') +
                        "'"},
        InvalidCase{"NonHexMrEnclave", withOut({"--mrenclave", std::string(63, '0') + "g"}),
                    "--mrenclave: expected 64 hexadecimal digits, got '" + std::string(63, '0') + "g'"},
        InvalidCase{"LongMrSigner", withOut({"--mrsigner", std::string(66, '0')}),
                    "--mrsigner: expected 64 hexadecimal digits, got 66 characters in '" + std::string(66, '0') + "'"},
        InvalidCase{"IsvProdIdOutOfRange", withOut({"--isv-prod-id", "65536"}),
                    "--isv-prod-id: '65536' is out of range: expected a number from 0 to 65535"},
        InvalidCase{"NegativeIsvSvn", withOut({"--isv-svn", "-1"}),
                    "--isv-svn: expected a number from 0 to 65535, got '-1'"},
        InvalidCase{"ShortAttributes", withOut({"--attributes", "07"}),
                    "--attributes: expected 32 hexadecimal digits, got 2 characters in '07'"},
        InvalidCase{"MiscSelectAsANumber", withOut({"--misc-select", "31"}),
                    "--misc-select: expected 8 hexadecimal digits, got 2 characters in '31'"},
        InvalidCase{"NonceNotBase64", withOut({"--bind-nonce", "YW Jj"}),
                    "--bind-nonce: expected base64 of 1 to 1024 bytes (the standard or the URL-safe alphabet), got "
                    "'YW Jj'"},
        InvalidCase{"NonceMixingAlphabets", withOut({"--bind-nonce", "+_8="}),
                    "--bind-nonce: expected base64 of 1 to 1024 bytes (the standard or the URL-safe alphabet), got "
                    "'+_8='"},
        InvalidCase{"NonceWithPaddingInside", withOut({"--bind-nonce", "YQ==YWJj"}),
                    "--bind-nonce: expected base64 of 1 to 1024 bytes (the standard or the URL-safe alphabet), got "
                    "'YQ==YWJj'"},
        InvalidCase{"NonceWithALoneLastLetter", withOut({"--bind-nonce", "YWJjZ"}),
                    "--bind-nonce: expected base64 of 1 to 1024 bytes (the standard or the URL-safe alphabet), got "
                    "'YWJjZ'"},
        InvalidCase{"NonceOfOnlyPadding", withOut({"--bind-nonce", "=="}),
                    "--bind-nonce: expected base64 of 1 to 1024 bytes (the standard or the URL-safe alphabet), got "
                    "'=='"},
        InvalidCase{"NonceTooLarge", withOut({"--bind-nonce", std::string(1372, 'A')}),
                    "--bind-nonce: expected base64 of 1 to 1024 bytes, got 1372 characters (at most 1368)"},
        InvalidCase{"NonceOneByteTooLarge", withOut({"--bind-nonce", std::string(1367, 'A')}),
                    "--bind-nonce: expected base64 of 1 to 1024 bytes, got 1025 bytes in '" + std::string(1367, 'A') +
                        "'"},
        InvalidCase{"NonceAndReportData", withOut({"--bind-nonce", "YWJj", "--report-data", std::string(128, '0')}),
                    "--bind-nonce cannot be combined with --report-data: the nonce's digest is the report data"},
        InvalidCase{"TailWithoutNonce", withOut({"--report-data-tail", std::string(64, '0')}),
                    "--report-data-tail goes with --bind-nonce: it follows the nonce's digest"},
        InvalidCase{"ShortTail", withOut({"--bind-nonce", "YWJj", "--report-data-tail", "00"}),
                    "--report-data-tail: expected 64 hexadecimal digits, got 2 characters in '00'"},
        InvalidCase{"EmptyFleet", withOut({"--fleet", "0"}), "--fleet: a fleet has at least one platform"},
        InvalidCase{"FleetTooLarge", withOut({"--fleet", "4097"}),
                    "--fleet: '4097' is out of range: expected a number from 0 to 4096"},
        InvalidCase{"FifteenComponents", withOut({"--tcb-components", "1,1,1,1,1,1,1,1,1,1,1,1,1,1,1"}),
                    "--tcb-components: expected 16 comma-separated component SVNs, got 15 in "
                    "'1,1,1,1,1,1,1,1,1,1,1,1,1,1,1'"},
        InvalidCase{"SeventeenComponents", withOut({"--tcb-components", "1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1"}),
                    "--tcb-components: expected 16 comma-separated component SVNs, got more in "
                    "'1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1'"},
        InvalidCase{"ComponentOutOfRange", withOut({"--tcb-components", "1,1,256,1,1,1,1,1,1,1,1,1,1,1,1,1"}),
                    "--tcb-components: component 3: '256' is out of range: expected a number from 0 to 255"},
        InvalidCase{"EmptyComponent", withOut({"--tcb-components", "1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,"}),
                    "--tcb-components: component 16: expected a number from 0 to 255, got an empty value"},
        InvalidCase{"EmptyStatus", withOut({"--tcb-status="}), "--tcb-status needs a value (see --help)"},
        InvalidCase{"TcbLevelWithoutStatus", withOut({"--tcb-level", "5:7"}),
                    "--tcb-level: expected SVNS:PCESVN:STATUS, got '5:7'"},
        InvalidCase{"TcbLevelSvnOutOfRange", withOut({"--tcb-level", "256:0:UpToDate"}),
                    "--tcb-level: SVNS: '256' is out of range: expected a number from 0 to 255"},
        InvalidCase{"TcbLevelBadPceSvn", withOut({"--tcb-level", "5:x:UpToDate"}),
                    "--tcb-level: PCE SVN: expected a number from 0 to 65535, got 'x'"},
        InvalidCase{"SameTcbLevelTwice", withOut({"--tcb-level", "5:7:UpToDate", "--tcb-level", "5:7:OutOfDate"}),
                    "--tcb-level: levels 1 and 2 have the same SVNs; each level needs its own"},
        InvalidCase{"TcbStatusWithTcbLevels", withOut({"--tcb-status", "OutOfDate", "--tcb-level", "5:7:UpToDate"}),
                    "--tcb-status cannot be combined with --tcb-level: give each level's status in --tcb-level"},
        InvalidCase{"UnknownRevocation", withOut({"--revoke", "root"}),
                    "--revoke: expected one of pck, intermediate, tcb-signing, got 'root'"},
        InvalidCase{"UnknownSignedItem", withOut({"--broken-signature", "pck"}),
                    "--broken-signature: expected one of quote, qe-report, tcb-info, qe-identity, root-crl, "
                    "pck-crl, got 'pck'"},
        InvalidCase{"NotAfterWithoutRole", withOut({"--not-after", "2030-01-01T00:00:00Z"}),
                    "--not-after: expected ROLE=DATE, got '2030-01-01T00:00:00Z'"},
        InvalidCase{"UnknownCertificateRole", withOut({"--not-after", "ca=2030-01-01T00:00:00Z"}),
                    "--not-after: expected one of root, platform-ca, processor-ca, tcb-signing, pck, got 'ca'"},
        InvalidCase{"ErrorBeforeHelp",
                    {"--fmspc", "00", "--help"},
                    "--fmspc: expected 12 hexadecimal digits, got 2 characters in '00'"},
        InvalidCase{"NotAfterWithoutDate", withOut({"--not-after", "pck"}),
                    "--not-after: expected ROLE=DATE, got 'pck'"},
        InvalidCase{"SameRoleTwice",
                    withOut({"--not-after", "pck=2030-01-01T00:00:00Z", "--not-after", "pck=2031-01-01T00:00:00Z"}),
                    "--not-after: 'pck' given twice"},
        InvalidCase{"UnknownCrl", withOut({"--crl-next-update", "tcb=2030-01-01T00:00:00Z"}),
                    "--crl-next-update: expected one of root, pck, got 'tcb'"},
        InvalidCase{"DateWithoutZone", withOut({"--tcb-info-next-update", "2030-01-01T00:00:00"}),
                    "--tcb-info-next-update: expected a UTC date YYYY-MM-DDThh:mm:ssZ, got '2030-01-01T00:00:00'"},
        InvalidCase{"DateWithSpace", withOut({"--tcb-info-next-update", "2030-01-01 00:00:00Z"}),
                    "--tcb-info-next-update: expected a UTC date YYYY-MM-DDThh:mm:ssZ, got '2030-01-01 00:00:00Z'"},
        InvalidCase{"NoSuchLeapDay", withOut({"--qe-identity-next-update", "2100-02-29T00:00:00Z"}),
                    "--qe-identity-next-update: '2100-02-29T00:00:00Z' is not a date that exists"},
        InvalidCase{"LeapSecond", withOut({"--qe-identity-next-update", "2030-06-30T23:59:60Z"}),
                    "--qe-identity-next-update: '2030-06-30T23:59:60Z' is not a date that exists"},
        InvalidCase{"Month13", withOut({"--crl-next-update", "root=2030-13-01T00:00:00Z"}),
                    "--crl-next-update: '2030-13-01T00:00:00Z' is not a date that exists"},
        InvalidCase{"YearBefore1970", withOut({"--not-after", "pck=1969-12-31T23:59:59Z"}),
                    "--not-after: '1969-12-31T23:59:59Z' is out of range: years run from 1970 to 9999"},
        InvalidCase{"NotAfterBeforeNotBefore", withOut({"--not-after", "pck=2020-12-31T23:59:59Z"}),
                    "--not-after 2020-12-31T23:59:59Z is before 2021-01-01T00:00:00Z, when the item starts to be "
                    "valid"},
        InvalidCase{"TcbInfoNextUpdateBeforeIssue", withOut({"--tcb-info-next-update", "2024-12-31T23:59:59Z"}),
                    "--tcb-info-next-update 2024-12-31T23:59:59Z is before 2025-01-01T00:00:00Z, when the item "
                    "starts to be valid"},
        InvalidCase{"RootCaWithoutKey", withOut({"--root-ca", "root.pem"}),
                    "--root-ca and --root-key go together: give both or neither"},
        InvalidCase{"RootNotAfterWithExistingRoot",
                    withOut({"--root-ca", "r.pem", "--root-key", "k.pem", "--not-after", "root=2030-01-01T00:00:00Z"}),
                    "--not-after root cannot be combined with --root-ca: the given root keeps its dates"}),
    [](const testing::TestParamInfo<InvalidCase>& row) { return row.param.name; });

// The names come from optionNames(), so an option that is added there without a line in the usage
// text fails here.
TEST(Usage, ListsEveryOption)
{
    const std::string text = usageText();
    for (const std::string_view name : optionNames()) {
        // The space after the name keeps a longer option that begins with the same letters from
        // counting as a match.
        EXPECT_NE(text.find(std::string(name) + " "), std::string::npos) << name;
    }
}

TEST(Usage, ShowsTheDefaults)
{
    const std::string text = usageText();
    for (const char* shown :
         {"(default: 00906EA10000)", "(default: platform)", "(default: UpToDate;", "(default: 2033-01-01T00:00:00Z",
          "(default: 2041-01-01T00:00:00Z", "(default: 2034-01-01T00:00:00Z", "(default: 6;", "(default: 13)",
          "ISV SVN, 0 to 65535 (default: 1)", "(default: 00000000)"}) {
        EXPECT_NE(text.find(shown), std::string::npos) << shown;
    }
}

} // namespace
} // namespace movra::zuv::tools
