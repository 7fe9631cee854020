// zuv-testpki playing the attester: each option that sets a field of the attested enclave's report
// body is read back from the quote by zuv-verify, the other fields keep their defaults, and the
// quote still verifies and satisfies a policy that asks for the value.
#include "RunProgram.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <rapidjson/document.h>

#include <array>
#include <map>
#include <numeric>
#include <span>
#include <string>
#include <vector>

namespace movra::zuv::verifytest {
namespace {

// Fixed, so that the verdicts do not change with the clock of the machine running the tests.
constexpr const char* CHECK_DATE = "2026-01-01T00:00:00Z";

// The bytes 00 01 .. 1F, and the same in base64url without padding, as a challenge gives a nonce.
constexpr const char* NONCE_BASE64URL = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8";
// 64 hex digits are 32 bytes, the second half of the 64-byte report data; the nonce's SHA-256
// fills the first half.
const std::string TAIL = "00112233445566778899AABBCCDDEEFF00112233445566778899AABBCCDDEEFF";

// Writes the high four bits first, so 0xF4 gives "F4". Upper case matters because the result is
// compared as text with what zuv-verify prints.
std::string upperHex(std::span<const uint8_t> bytes)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    for (const uint8_t byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 0x0F];
    }
    return text;
}

// SHA-256 of the nonce's bytes, computed here with OpenSSL rather than taken from the tool.
std::string nonceDigestHex()
{
    std::array<uint8_t, 32> nonce{};
    std::iota(nonce.begin(), nonce.end(), uint8_t{0});
    // The buffer has room for the largest digest OpenSSL makes; size then says how much was
    // written, 32 bytes for SHA-256, and only that part is turned into 64 digits.
    std::array<uint8_t, EVP_MAX_MD_SIZE> digest{};
    unsigned int size = 0;
    EXPECT_EQ(EVP_Digest(nonce.data(), nonce.size(), digest.data(), &size, EVP_sha256(), nullptr), 1);
    return upperHex(std::span(digest.data(), size));
}

// The report body as zuv-verify shows it, each member as text (numbers in decimal).
using ShownBody = std::map<std::string, std::string>;

// A rapidjson::Document can be moved but not copied, and the same therefore goes for this struct.
// The body is a plain map, which tests can copy and edit.
struct Verified {
    ProgramRun run;
    rapidjson::Document json;
    ShownBody body;
};

// Has zuv-testpki write a quote and collateral with the given options, runs zuv-verify on them,
// and flattens the report body into text. It returns a value, so GoogleTest's ASSERT macros cannot
// be used here: failures are recorded and the caller gets whatever was filled in. Callers check
// that json is an object before they index it.
Verified writeAndVerify(const std::vector<std::string>& testpkiOptions, const std::vector<std::string>& policyOptions)
{
    const ScratchFolder folder;
    const ProgramRun written = writeSetUnderSampleRoot(folder.path(), testpkiOptions);
    EXPECT_EQ(written.exitCode, 0) << written.err;
    std::vector<std::string> arguments = {"verify",       (folder / "quote.bin").string(),
                                          "--collateral", (folder / "collateral").string(),
                                          "--date",       CHECK_DATE,
                                          "--json"};
    arguments.insert(arguments.end(), policyOptions.begin(), policyOptions.end());
    Verified verified;
    verified.run = runVerify(arguments);
    verified.json.Parse(verified.run.out.c_str());
    EXPECT_FALSE(verified.json.HasParseError()) << verified.run.out << verified.run.err;
    // IsObject is asked first because indexing a value that is not an object trips an assertion
    // inside RapidJSON.
    if (!verified.json.IsObject() || !verified.json["quote"].IsObject()) {
        ADD_FAILURE() << "no quote in: " << verified.run.out;
        return verified;
    }
    // Numbers become decimal text so that every field compares in the same way: an isvProdId of
    // 513 is stored as "513".
    for (const auto& member : verified.json["quote"]["body"].GetObject()) {
        verified.body[member.name.GetString()] =
            member.value.IsString() ? member.value.GetString() : std::to_string(member.value.GetUint());
    }
    return verified;
}

// The two programs run once for this, with no options, on the first call; later rows reuse the
// body.
const ShownBody& defaultBody()
{
    static const ShownBody body = writeAndVerify({}, {}).body;
    return body;
}

// One option and the single member of the report body that it may change.
struct FieldCase {
    const char* name;
    std::vector<std::string> testpkiOptions;
    // The member of the decoded report body that changes, and how zuv-verify shows it.
    std::string field;
    // May differ from the form given to zuv-testpki: a measurement ending in "5a" is shown ending
    // in "5A".
    std::string shown;
    // zuv-verify's policy options that ask for that value.
    std::vector<std::string> policyOptions;
};

void PrintTo(const FieldCase& row, std::ostream* out)
{
    *out << row.name;
}

class AttestedEnclaveField : public testing::TestWithParam<FieldCase> {};

// Checks the option twice over: zuv-verify must accept the quote under a policy that demands the
// value, and the printed body must equal the default body with this one field replaced. Comparing
// the whole map also catches an option that disturbs some other field.
TEST_P(AttestedEnclaveField, IsInTheQuoteAndTheQuoteStillVerifies)
{
    const FieldCase& row = GetParam();
    const Verified verified = writeAndVerify(row.testpkiOptions, row.policyOptions);
    ASSERT_TRUE(verified.json.IsObject());
    EXPECT_EQ(verified.run.exitCode, 0) << verified.run.out << verified.run.err;
    EXPECT_STREQ(verified.json["decisionClass"].GetString(), "ACCEPTED");
    EXPECT_STREQ(verified.json["enclave"]["verdict"].GetString(), "JARN_VERDICT_OK");
    EXPECT_TRUE(verified.json["quote"]["trustworthy"].GetBool());

    ShownBody expected = defaultBody();
    // Has to come before the indexing below, since operator[] on a map would insert a misspelled
    // field as an empty entry.
    ASSERT_TRUE(expected.contains(row.field)) << row.field;
    // A row whose value equals the default would pass even if the option were ignored.
    EXPECT_NE(expected[row.field], row.shown) << "the row does not change the default";
    expected[row.field] = row.shown;
    EXPECT_EQ(verified.body, expected);
}

// Values are chosen so that mistakes show. 513 is 0x0201, so swapped bytes would read as 258, and
// 65535 is the largest 16-bit number. The ReportData row has 120 + 8 = 128 digits, the full 64
// bytes, with mixed case going in and upper case coming out. BoundNonce expects zeros after the
// digest in the body, while its policy gives only the digest's 64 digits.
INSTANTIATE_TEST_SUITE_P(
    Options, AttestedEnclaveField,
    testing::Values(
        FieldCase{"ReportData",
                  {"--report-data", std::string(120, '0') + "0102a3F4"},
                  "reportData",
                  std::string(120, '0') + "0102A3F4",
                  {"--expect-report-data", std::string(120, '0') + "0102A3F4"}},
        FieldCase{"MrEnclave",
                  {"--mrenclave", std::string(32, 'C') + std::string(32, '3')},
                  "mrEnclave",
                  std::string(32, 'C') + std::string(32, '3'),
                  {"--expect-mrenclave", std::string(32, 'C') + std::string(32, '3')}},
        FieldCase{"MrSigner",
                  {"--mrsigner", std::string(62, 'A') + "5a"},
                  "mrSigner",
                  std::string(62, 'A') + "5A",
                  {"--expect-mrsigner", std::string(62, 'A') + "5A"}},
        FieldCase{"IsvProdId", {"--isv-prod-id", "513"}, "isvProdId", "513", {"--expect-isvprodid", "513"}},
        FieldCase{"IsvSvn", {"--isv-svn", "65535"}, "isvSvn", "65535", {"--min-isvsvn", "65535"}},
        FieldCase{"Attributes",
                  {"--attributes", "0700000000000000E700000000000000"},
                  "attributes",
                  "0700000000000000E700000000000000",
                  {"--expect-attributes", "0700000000000000E700000000000000"}},
        // The value most significant digit first: the quote's little-endian bytes are F1 A0 00 80.
        FieldCase{
            "MiscSelect", {"--misc-select", "8000A0F1"}, "miscSelect", "8000A0F1", {"--expect-miscselect", "8000A0F1"}},
        FieldCase{"BoundNonce",
                  {"--bind-nonce", NONCE_BASE64URL},
                  "reportData",
                  nonceDigestHex() + std::string(64, '0'),
                  {"--expect-report-data", nonceDigestHex()}},
        FieldCase{"BoundNonceWithTail",
                  {"--bind-nonce", NONCE_BASE64URL, "--report-data-tail", TAIL},
                  "reportData",
                  nonceDigestHex() + TAIL,
                  {"--expect-report-data", nonceDigestHex() + TAIL}}),
    [](const testing::TestParamInfo<FieldCase>& row) { return std::string(row.param.name); });

// Two demands fail in one run, which shows that the first mismatch does not hide the second.
TEST(AttestedEnclave, APolicyAskingForAnotherValueRefusesTheQuote)
{
    const Verified verified =
        writeAndVerify({"--mrenclave", std::string(64, '1'), "--bind-nonce", NONCE_BASE64URL},
                       {"--expect-mrenclave", std::string(64, '2'), "--expect-report-data", std::string(64, '0')});
    ASSERT_TRUE(verified.json.IsObject());
    // A refusal by policy is a decision with its own exit status, and the JSON is still written in
    // full.
    EXPECT_EQ(verified.run.exitCode, 1) << verified.run.out;
    EXPECT_STREQ(verified.json["decisionClass"].GetString(), "NOT_ACCEPTED");
    std::vector<std::string> reasons;
    for (const auto& reason : verified.json["reasons"].GetArray()) {
        reasons.emplace_back(reason["code"].GetString());
    }
    // Comparing the whole list fixes the order of the reasons too, and fails on any additional
    // one.
    EXPECT_EQ(reasons, (std::vector<std::string>{"MRENCLAVE_MISMATCH", "REPORTDATA_MISMATCH"}));
}

} // namespace
} // namespace movra::zuv::verifytest
