// zuv-verify's diagnosis of a quote the enclave did not verify: the collateral item, its file, the
// library status and a hint, in the result JSON, while the decision stays the enclave's.
#include "CollateralBundleFile.h"
#include "RunProgram.h"
#include "zuv/host/QuoteCertificationData.hpp"
#include "zuv/host/TrustAnchor.hpp"

#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <map>
#include <string>
#include <vector>

namespace movra::zuv::verifytest {
namespace {

// Runs zuv-verify on sets of quote and collateral with a known fault, or with none, and checks
// what it says about the failure. writeSet makes a set through zuv-testpki, the parameterized test
// picks one note out of the JSON by its item, and DiagnosisCase carries the file, status and hint
// that note must have. The tests after the table cover what a row cannot express: a bundle file, a
// quote patched byte by byte, a verified quote, and the line on standard error about a foreign
// root. Each verification is judged as of this fixed date, not the day of the run.
constexpr const char* CHECK_DATE = "2026-01-01T00:00:00Z";

// A row says how to make the set and which single note to look for; further notes in the same run
// are passed over. UntrustedRoot and TcbSigningChainUnderAnotherRoot, for example, make their sets
// with the same options and each look for a different note.
struct DiagnosisCase {
    const char* name;
    // zuv-testpki options of the set; with underSampleRoot false the set has a root of its own.
    std::vector<std::string> testpkiOptions;
    bool underSampleRoot;
    // When true, the PCK CRL and its issuer chain are those of a set of the other CA type.
    bool otherCaTypesCrl;
    const char* item;   // the note expected
    // Only the end is compared, because the path begins with a scratch folder that the table
    // cannot know.
    const char* file;   // the end of its file
    const char* status; // its library status
    // Texts its hint holds ("@anchor" stands for the trust anchor's fingerprint); empty: no hint.
    std::vector<std::string> hint;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// DiagnosisCase; without it a failing case would be printed as raw bytes.
void PrintTo(const DiagnosisCase& c, std::ostream* out)
{
    *out << c.name;
}

class Diagnosis : public ::testing::TestWithParam<DiagnosisCase> {};

// Both branches write quote.bin and collateral/ into the folder and return the run, whose exit
// code the caller must check before it uses the set.
ProgramRun writeSet(const std::filesystem::path& folder, const std::vector<std::string>& options, bool underSampleRoot)
{
    if (underSampleRoot) {
        return writeSetUnderSampleRoot(folder, options);
    }
    std::vector<std::string> arguments = {"--out", folder.string()};
    arguments.insert(arguments.end(), options.begin(), options.end());
    return runProgram(ZUV_TESTPKI_PROGRAM, arguments);
}

// Makes the set, swaps in the foreign CRL if the row asks for it, verifies, and then checks the
// decision before the diagnosis, so that a note never stands in for the enclave's refusal.
TEST_P(Diagnosis, NamesTheItemItsFileTheStatusAndAHint)
{
    const DiagnosisCase& c = GetParam();
    const ScratchFolder folder;
    ASSERT_EQ(writeSet(folder / "set", c.testpkiOptions, c.underSampleRoot).exitCode, 0);
    if (c.otherCaTypesCrl) {
        ASSERT_EQ(writeSetUnderSampleRoot(folder / "platform", {}).exitCode, 0);
        // The CRL and its issuer chain are replaced together, so the CRL still verifies under its
        // own chain and the mismatch with the quote's PCK certificate is the only fault. The files
        // exist already, hence overwrite_existing.
        for (const char* name : {"pck_crl.pem", "pck_crl_issuer_chain.pem"}) {
            std::filesystem::copy_file(folder / "platform/collateral" / name, folder / "set/collateral" / name,
                                       std::filesystem::copy_options::overwrite_existing);
        }
    }
    const ProgramRun run = runVerify({"verify", (folder / "set/quote.bin").string(), "--collateral",
                                      (folder / "set/collateral").string(), "--date", CHECK_DATE, "--json"});
    // Status 2 is the one for a quote that is untrustworthy or not verified; 1 would mean that it
    // verified and the policy turned it down.
    EXPECT_EQ(run.exitCode, 2) << run.out << run.err;
    rapidjson::Document json;
    json.Parse(run.out.c_str());
    // Fatal, because indexing a document that is not an object trips an assertion inside RapidJSON
    // and would end the whole test program.
    ASSERT_TRUE(json.IsObject()) << run.out << run.err;
    EXPECT_STREQ(json["reasons"][0]["code"].GetString(), "NOT_VERIFIED");
    EXPECT_STREQ(json["enclave"]["verdict"].GetString(), "JARN_VERDICT_UNSPECIFIED");

    // One fault can give several notes, so the wanted one is searched for by item instead of being
    // expected at a fixed index.
    const rapidjson::Value* found = nullptr;
    for (const auto& note : json["diagnosis"].GetArray()) {
        if (std::string(note["item"].GetString()) == c.item) {
            found = &note;
            break;
        }
    }
    // Fatal, since the lines below dereference the pointer.
    ASSERT_NE(found, nullptr) << "no note for " << c.item << " in " << run.out;
    EXPECT_TRUE(std::string((*found)["file"].GetString()).ends_with(c.file)) << (*found)["file"].GetString();
    EXPECT_STREQ((*found)["status"].GetString(), c.status);
    // Checks both directions: a row with hint texts needs the member, and a row without any
    // requires that it is absent, not merely empty.
    EXPECT_EQ(found->HasMember("hint"), !c.hint.empty()) << run.out;
    // Taken by value because the placeholder is replaced in place, while the row itself is const.
    for (std::string expected : c.hint) {
        if (const size_t at = expected.find("@anchor"); at != std::string::npos) {
            // The 7 is the length of "@anchor". The fingerprint comes from the same JSON, so the
            // table needs no fixed hash of the build's root.
            expected.replace(at, 7, json["trustAnchor"]["sha256"].GetString());
        }
        // The check before the loop lets the test go on, so this fatal one keeps the next line
        // from reading a member that is not there.
        ASSERT_TRUE(found->HasMember("hint"));
        EXPECT_NE(std::string((*found)["hint"].GetString()).find(expected), std::string::npos)
            << expected << " not in " << (*found)["hint"].GetString();
    }
}

// The last argument turns each row's name into the end of the test's name, so names must be unique
// and hold only letters, digits and underscores. Rows that break a signature or mix CA types are
// made under the sample root; otherwise the untrusted root would be a second fault beside the one
// they are about.
INSTANTIATE_TEST_SUITE_P(
    Failures, Diagnosis,
    ::testing::Values(DiagnosisCase{"UntrustedRoot",
                                    {},
                                    false,
                                    false,
                                    "pckCertificateChain",
                                    "quote.bin (certification data)",
                                    "STATUS_PCK_CERT_CHAIN_UNTRUSTED",
                                    {"the chain ends in a root with SHA-256 ", "; the image trusts @anchor"}},
                      DiagnosisCase{"TcbSigningChainUnderAnotherRoot",
                                    {},
                                    false,
                                    false,
                                    "tcbInfoIssuerChain",
                                    "collateral/tcb_info_issuer_chain.pem",
                                    "STATUS_TCB_SIGNING_CERT_CHAIN_UNTRUSTED",
                                    {"the image trusts @anchor"}},
                      DiagnosisCase{"BrokenPckCrlSignature",
                                    {"--broken-signature", "pck-crl"},
                                    true,
                                    false,
                                    "pckCrl",
                                    "collateral/pck_crl.pem",
                                    "STATUS_CRL_INVALID_SIGNATURE",
                                    {}},
                      DiagnosisCase{"BrokenRootCaCrlSignature",
                                    {"--broken-signature", "root-crl"},
                                    true,
                                    false,
                                    "rootCaCrl",
                                    "collateral/root_ca_crl.pem",
                                    "STATUS_CRL_INVALID_SIGNATURE",
                                    {}},
                      DiagnosisCase{
                          "PckCrlOfTheOtherCaType",
                          {"--ca", "processor"},
                          true,
                          true,
                          "pckCertificateChain",
                          "quote.bin (certification data)",
                          "STATUS_CRL_UNKNOWN_ISSUER",
                          {"issued by 'Movra ZUV PCK Processor CA', the PCK CRL by 'Movra ZUV PCK Platform CA'"}},
                      DiagnosisCase{"BrokenQeIdentitySignature",
                                    {"--broken-signature", "qe-identity"},
                                    true,
                                    false,
                                    "qeIdentity",
                                    "collateral/qe_identity.json",
                                    "STATUS_ENCLAVE_IDENTITY_INVALID_SIGNATURE",
                                    {}}),
    [](const ::testing::TestParamInfo<DiagnosisCase>& param) { return std::string(param.param.name); });

// A bundle is one file: each note names it and the member at fault, not a folder that is not there.
TEST(Diagnosis, ABundleNamesItsMember)
{
    const ScratchFolder folder;
    ASSERT_EQ(writeSetUnderSampleRoot(folder / "set", {"--broken-signature", "tcb-info"}).exitCode, 0);
    writeBundle(folder / "set/collateral", folder / "bundle.json", false);
    const ProgramRun run = runVerify({"verify", (folder / "set/quote.bin").string(), "--collateral",
                                      (folder / "bundle.json").string(), "--date", CHECK_DATE, "--json"});
    EXPECT_EQ(run.exitCode, 2) << run.out << run.err;
    rapidjson::Document json;
    json.Parse(run.out.c_str());
    ASSERT_TRUE(json.IsObject()) << run.out << run.err;
    // An exact count, unlike the search in the parameterized test: one broken signature must give
    // one note and no follow-up notes.
    ASSERT_EQ(json["diagnosis"].Size(), 1u) << run.out;
    const auto& note = json["diagnosis"][0];
    EXPECT_STREQ(note["item"].GetString(), "tcbInfo");
    EXPECT_EQ(std::string(note["file"].GetString()), (folder / "bundle.json").string() + ", member \"tcb_info\"");
    EXPECT_STREQ(note["status"].GetString(), "STATUS_TCB_INFO_INVALID_SIGNATURE");
}

// The quote of a set with a NUL put before its PCK chain: the enclave reads an empty chain, and so
// does the diagnosis, which finds no PCK certificate for the quote either.
TEST(Diagnosis, ReadsThePckChainUpToTheFirstNul)
{
    const ScratchFolder folder;
    ASSERT_EQ(writeSetUnderSampleRoot(folder / "set", {}).exitCode, 0);
    const auto read = host::readFileBytes(folder / "set/quote.bin");
    ASSERT_TRUE(read.ok());
    std::vector<uint8_t> quote = read.value();
    const auto certification = host::findCertificationData(quote);
    ASSERT_TRUE(certification.has_value());
    // Worked out before the insertion, which may reallocate the vector and leave the view in
    // certification dangling. The offset stays valid.
    const size_t dataAt = static_cast<size_t>(certification->data.data() - quote.data());
    quote.insert(quote.begin() + static_cast<std::ptrdiff_t>(dataAt), uint8_t{0});
    // The certification data's length and the signature data's length both grow by the NUL.
    for (const size_t lengthAt : {dataAt - 4, size_t{432}}) {
        // Adds one to a four-byte length stored lowest byte first. A byte of 0xFF gives the sum
        // 0x100, so 0x00 is stored and the carry goes on to the next byte; any other byte takes
        // the one and ends the loop. Both lengths lie before the inserted byte, so their offsets
        // have not moved.
        for (size_t i = 0, carry = 1; i < 4 && carry != 0; ++i) {
            const unsigned sum = quote[lengthAt + i] + static_cast<unsigned>(carry);
            quote[lengthAt + i] = static_cast<uint8_t>(sum);
            carry = sum >> 8;
        }
    }
    writeFile(folder / "nul-first.bin", std::span<const uint8_t>(quote));

    const ProgramRun run = runVerify({"verify", (folder / "nul-first.bin").string(), "--collateral",
                                      (folder / "set/collateral").string(), "--date", CHECK_DATE, "--json"});
    EXPECT_EQ(run.exitCode, 2) << run.out << run.err;
    rapidjson::Document json;
    json.Parse(run.out.c_str());
    ASSERT_TRUE(json.IsObject()) << run.out << run.err;
    EXPECT_STREQ(json["enclave"]["result"].GetString(), "JARN_ERR_INVALID_PCK_CERT") << run.out;
    // Keyed by item, so the order of the notes does not matter. An item without a note reads as an
    // empty string below and fails the comparison instead of crashing.
    std::map<std::string, std::string> statuses;
    for (const auto& note : json["diagnosis"].GetArray()) {
        statuses[note["item"].GetString()] = note["status"].GetString();
    }
    EXPECT_EQ(statuses["pckCertificateChain"], "STATUS_UNSUPPORTED_CERT_FORMAT") << run.out;
    EXPECT_EQ(statuses["quote"], "STATUS_UNSUPPORTED_PCK_CERT_FORMAT") << run.out;
}

// The sample quote verifies, but the demanded minimum of 9 makes the policy refuse it, hence
// status 1. The diagnosis must still be there as an empty array: it explains failed verification,
// not a policy's refusal.
TEST(Diagnosis, NoneForAVerifiedQuote)
{
    const ProgramRun run =
        runVerify({"verify", ZUV_SAMPLE_DIR "/quote.bin", "--collateral", ZUV_SAMPLE_DIR "/collateral", "--date",
                   CHECK_DATE, "--json", "--min-isvsvn", "9"});
    rapidjson::Document json;
    json.Parse(run.out.c_str());
    ASSERT_TRUE(json.IsObject()) << run.out << run.err;
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(json["diagnosis"].GetArray().Empty()) << run.out;
}

// A fresh set has a root of its own, which the image does not trust: the last line says so with both
// fingerprints. The same set made like the build verifies.
TEST(Diagnosis, AFreshSetVerifiesOnlyWhenMadeLikeTheBuild)
{
    // Read from beside the enclave image, so the expected fingerprint is that of the image under
    // test.
    const host::TrustAnchor anchor = host::readTrustAnchor(host::trustAnchorPathFor(ZUV_VERIFICATION_ENCLAVE_PATH));
    ASSERT_TRUE(anchor.known);
    const std::string buildDir = std::filesystem::path(ZUV_SAMPLE_DIR).parent_path().string();
    struct Case {
        const char* name;
        std::vector<std::string> testpkiOptions;
        int exitCode;
    };
    const Case cases[] = {{"a root of its own", {}, 2}, {"like the build", {"--like-build", buildDir}, 0}};
    for (const Case& c : cases) {
        const ScratchFolder folder;
        std::vector<std::string> arguments = {"--out", folder.path().string()};
        arguments.insert(arguments.end(), c.testpkiOptions.begin(), c.testpkiOptions.end());
        ASSERT_EQ(runProgram(ZUV_TESTPKI_PROGRAM, arguments).exitCode, 0) << c.name;
        const ProgramRun run = runVerify({"verify", (folder / "quote.bin").string(), "--collateral",
                                          (folder / "collateral").string(), "--date", CHECK_DATE});
        EXPECT_EQ(run.exitCode, c.exitCode) << c.name << ": " << run.err;
        // These runs go without --json, so the message is looked for on standard error.
        const size_t said = run.err.find("zuv-verify: the collateral's root CA (SHA-256 ");
        // Ties the message to failure both ways: the untrusted set must give it and the set made
        // like the build must not.
        EXPECT_EQ(said != std::string::npos, c.exitCode != 0) << c.name << ": " << run.err;
        if (said != std::string::npos) {
            const std::string line = run.err.substr(said);
            EXPECT_NE(line.find(") is not the image's trust anchor (SHA-256 " + anchor.sha256 + ")"), std::string::npos)
                << line;
            // The anchor's fingerprint may occur only once. Were the set's root the same
            // certificate, it would stand in both parentheses, and the first and last positions
            // would differ.
            EXPECT_EQ(line.find(anchor.sha256), line.rfind(anchor.sha256)) << "the set's root differs: " << line;
        }
    }
}

} // namespace
} // namespace movra::zuv::verifytest
