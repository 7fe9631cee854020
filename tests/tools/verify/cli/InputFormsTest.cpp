// Every form zuv-verify takes its inputs in: the quote from a file or the standard input, as binary,
// base64 or hex; collateral as a folder of PEM or DER files or as one JSON bundle. Each good form
// verifies the same set; each malformed one is an input error naming the file and the fault.
#include "CollateralBundleFile.h"
#include "RunProgram.h"
#include "opensslhelpers/OpensslTypes.h"
#include "zuv/host/Collateral.hpp"
#include "zuv/host/HexText.hpp"

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <sys/stat.h>

#include <functional>

namespace movra::zuv::verifytest {
namespace {

namespace fs = std::filesystem;

// Feeds one freshly made set to zuv-verify in many forms and checks that the form changes nothing
// about the outcome, or that a malformed one is refused with a fitting message. Each FormCase
// rewrites the set's files through its prepare function, and the single test then builds the
// command line, runs the program and judges either the JSON or standard error. The helpers above
// the table do the converting, to base64, hex, DER or a bundle. The fixed date keeps the result
// independent of the day of the run.
constexpr const char* CHECK_DATE = "2026-01-01T00:00:00Z";

// A file that cannot be read gives an empty vector and no failure here; the trouble then shows in
// the run that uses the converted quote.
std::vector<uint8_t> bytesOf(const fs::path& path)
{
    const auto bytes = host::readFileBytes(path);
    return bytes.ok() ? bytes.value() : std::vector<uint8_t>();
}

std::string base64Of(std::span<const uint8_t> bytes)
{
    // EVP_EncodeBlock writes four characters for each started group of three bytes and then a NUL,
    // which its return value leaves out. Five bytes need 4 * 2 + 1 = 9 characters of room, and the
    // resize below cuts the text to 8.
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int size =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes.data(), static_cast<int>(bytes.size()));
    text.resize(static_cast<size_t>(size));
    return text;
}

// The DER of every certificate of a PEM chain, one after another, or of the one CRL of a PEM CRL.
std::string derOf(const std::string& pem, bool crl)
{
    // The BIO reads straight from the string's memory without copying it, so pem must outlive it.
    const openssl::BioPtr in(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    std::string der;
    // Takes over the encoded buffer: it copies the bytes and then frees them with OPENSSL_free,
    // which matches OpenSSL's own allocation.
    const auto append = [&der](unsigned char* encoded, int size) {
        der.append(reinterpret_cast<const char*>(encoded), static_cast<size_t>(size));
        OPENSSL_free(encoded);
    };
    if (crl) {
        const openssl::X509CrlPtr decoded(PEM_read_bio_X509_CRL(in.get(), nullptr, nullptr, nullptr));
        unsigned char* encoded = nullptr;
        append(encoded, i2d_X509_CRL(decoded.get(), &encoded));
        return der;
    }
    // Each call reads the next certificate from the BIO, in the order of the chain, and a null
    // pointer ends the loop once there is none left.
    while (openssl::X509Ptr certificate{PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr)}) {
        // Starting from null makes i2d_X509 allocate the buffer itself; append then frees it.
        unsigned char* encoded = nullptr;
        const int size = i2d_X509(certificate.get(), &encoded);
        append(encoded, size);
    }
    return der;
}

void convertFolderToDer(const fs::path& folder)
{
    // The files keep their .pem names although they now hold DER, so the program has to go by
    // content. The JSON documents are left as they are.
    for (const char* name : host::COLLATERAL_FILE_NAMES) {
        const std::string_view file(name);
        if (file.ends_with(".pem")) {
            // The ending tells a CRL from a chain: pck_crl.pem and root_ca_crl.pem end in
            // "crl.pem", while pck_crl_issuer_chain.pem does not and is converted as certificates.
            writeFile(folder / name, derOf(fileText(folder / name), file.ends_with("crl.pem")));
        }
    }
}

// One way of handing a set over: what to prepare in the set's folder (which holds quote.bin and
// collateral/), the arguments after "verify" ("@" stands for the folder), the file piped to the
// standard input if any, and what comes of it (an empty message: accepted).
struct FormCase {
    const char* name;
    // Left empty when the set is used as it was made; the test checks for that before calling it.
    std::function<void(const fs::path&)> prepare;
    std::vector<std::string> arguments;
    // A file name inside the set's folder, or null when nothing is piped in.
    const char* standardInput;
    int exitCode;
    const char* message;
};

void PrintTo(const FormCase& c, std::ostream* out)
{
    *out << c.name;
}

class InputForm : public ::testing::TestWithParam<FormCase> {};

TEST_P(InputForm, VerifiesTheSetOrSaysWhatIsWrong)
{
    const FormCase& c = GetParam();
    const ScratchFolder folder;
    ASSERT_EQ(writeSetUnderSampleRoot(folder.path(), {}).exitCode, 0);
    if (c.prepare) {
        c.prepare(folder.path());
    }
    std::vector<std::string> arguments = {"verify"};
    for (std::string argument : c.arguments) {
        if (const size_t at = argument.find('@'); at != std::string::npos) {
            argument.replace(at, 1, folder.path().string());
        }
        arguments.push_back(argument);
    }
    arguments.insert(arguments.end(), {"--date", CHECK_DATE, "--json"});
    // An empty path tells runVerify that there is no file for the standard input.
    const ProgramRun run = runVerify(arguments, c.standardInput ? folder / c.standardInput : fs::path());
    EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
    // An empty message marks a good form: acceptance is read from the JSON, and the search in
    // standard error is skipped.
    if (std::string_view(c.message).empty()) {
        rapidjson::Document json;
        json.Parse(run.out.c_str());
        ASSERT_TRUE(json.IsObject()) << run.out << run.err;
        EXPECT_TRUE(json["accepted"].GetBool()) << run.out;
        return;
    }
    std::string message = c.message;
    if (const size_t at = message.find('@'); at != std::string::npos) {
        message.replace(at, 1, folder.path().string());
    }
    EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
}

void writeQuoteAsBase64(const fs::path& folder)
{
    writeFile(folder / "quote.b64", base64Of(bytesOf(folder / "quote.bin")) + "\n");
}

void writeQuoteAsHex(const fs::path& folder)
{
    std::string hex = host::toHex(bytesOf(folder / "quote.bin"));
    // Breaks the hex into lines of 64 digits. The step is 65 because each inserted newline shifts
    // the rest by one: with 130 digits the breaks go in at 64 and 129, leaving lines of 64, 64 and
    // 2 digits.
    for (size_t at = 64; at < hex.size(); at += 65) {
        hex.insert(at, "\n");
    }
    writeFile(folder / "quote.hex", hex + "\n");
}

void writeObjectBundle(const fs::path& folder)
{
    writeBundle(folder / "collateral", folder / "bundle.json", true);
}

// Good forms come first, with status 0 and no message; the malformed ones follow, each with status
// 4. BinaryQuoteNamedHex shows that a named format is taken at its word and not replaced by
// detection. /dev/zero never ends, so it has to be refused before it is read to the end.
const FormCase FORM_CASES[] = {
    {"QuoteFromStandardInput", {}, {"-", "--collateral", "@/collateral"}, "quote.bin", 0, ""},
    {"QuoteFromDevStdinAsAPipe", {}, {"/dev/stdin", "--collateral", "@/collateral"}, "quote.bin", 0, ""},
    {"Base64QuoteDetected", writeQuoteAsBase64, {"@/quote.b64", "--collateral", "@/collateral"}, nullptr, 0, ""},
    {"HexQuoteInLinesDetected", writeQuoteAsHex, {"@/quote.hex", "--collateral", "@/collateral"}, nullptr, 0, ""},
    {"Base64QuoteFromStandardInput",
     writeQuoteAsBase64,
     {"-", "--quote-format", "base64", "--collateral", "@/collateral"},
     "quote.b64",
     0,
     ""},
    {"HexQuoteNamed",
     writeQuoteAsHex,
     {"@/quote.hex", "--quote-format=hex", "--collateral", "@/collateral"},
     nullptr,
     0,
     ""},
    {"DerCollateral",
     [](const fs::path& folder) { convertFolderToDer(folder / "collateral"); },
     {"@/quote.bin", "--collateral", "@/collateral"},
     nullptr,
     0,
     ""},
    {"BundleOfTexts",
     [](const fs::path& folder) { writeBundle(folder / "collateral", folder / "bundle.json", false); },
     {"@/quote.bin", "--collateral", "@/bundle.json"},
     nullptr,
     0,
     ""},
    {"BundleWithDocumentObjects", writeObjectBundle, {"@/quote.bin", "--collateral", "@/bundle.json"}, nullptr, 0, ""},
    {"BundleFromStandardInput",
     [](const fs::path& folder) { writeBundle(folder / "collateral", folder / "bundle.json", false); },
     {"@/quote.bin", "--collateral", "/dev/stdin"},
     "bundle.json",
     0,
     ""},

    {"BinaryQuoteNamedHex",
     {},
     {"@/quote.bin", "--quote-format", "hex", "--collateral", "@/collateral"},
     nullptr,
     4,
     "@/quote.bin: not hex text: byte 3 at offset 0"},
    {"HexQuoteCutShort",
     [](const fs::path& folder) { writeFile(folder / "quote.hex", "03000"); },
     {"@/quote.hex", "--quote-format", "hex", "--collateral", "@/collateral"},
     nullptr,
     4,
     "@/quote.hex: hex text with an odd number of digits"},
    {"Base64QuoteWithAStrayCharacter",
     [](const fs::path& folder) { writeFile(folder / "quote.b64", "AwAC*AAA"); },
     {"@/quote.b64", "--quote-format", "base64", "--collateral", "@/collateral"},
     nullptr,
     4,
     "@/quote.b64: not base64 text: '*' at offset 4"},
    {"EmptyStandardInput",
     [](const fs::path& folder) { writeFile(folder / "empty", ""); },
     {"-", "--collateral", "@/collateral"},
     "empty",
     4,
     "standard input: the quote file is empty"},
    {"DerChainThatDoesNotDecode",
     [](const fs::path& folder) {
         // The length is given because the last byte is zero and would otherwise be cut off.
         writeFile(folder / "collateral/tcb_info_issuer_chain.pem", std::string("\x30\x03\x02\x01\x00", 5));
     },
     {"@/quote.bin", "--collateral", "@/collateral"},
     nullptr,
     4,
     "tcb_info_issuer_chain.pem: neither PEM text nor DER certificates (DER decoding fails at offset 0)"},
    {"BundleLackingAMember",
     [](const fs::path& folder) {
         // The callback changes the bundle's JSON before it is written, so everything but the one
         // member stays good.
         writeBundle(folder / "collateral", folder / "bundle.json", false,
                     [](rapidjson::Document& bundle) { bundle.RemoveMember("qe_identity"); });
     },
     {"@/quote.bin", "--collateral", "@/bundle.json"},
     nullptr,
     4,
     "@/bundle.json: the collateral bundle lacks member \"qe_identity\""},
    {"BundleWithAnUnknownMember",
     [](const fs::path& folder) {
         // The added name is the one the document has in a folder; in a bundle the member is
         // "tcb_info", without an ending.
         writeBundle(folder / "collateral", folder / "bundle.json", false, [](rapidjson::Document& bundle) {
             bundle.AddMember("tcb_info.json", "{}", bundle.GetAllocator());
         });
     },
     {"@/quote.bin", "--collateral", "@/bundle.json"},
     nullptr,
     4,
     "@/bundle.json: unknown member \"tcb_info.json\""},
    {"BundleWithAChainAsAnObject",
     [](const fs::path& folder) {
         // Objects are accepted for the JSON documents, as BundleWithDocumentObjects shows, but a
         // certificate chain has to be text.
         writeBundle(folder / "collateral", folder / "bundle.json", false,
                     [](rapidjson::Document& bundle) { bundle["pck_crl_issuer_chain"].SetObject(); });
     },
     {"@/quote.bin", "--collateral", "@/bundle.json"},
     nullptr,
     4,
     "@/bundle.json: member \"pck_crl_issuer_chain\" is not a string"},
    {"BundleThatIsAFifoWithNoWriter",
     [](const fs::path& folder) { ASSERT_EQ(mkfifo((folder / "bundle.json").c_str(), 0600), 0); },
     {"@/quote.bin", "--collateral", "@/bundle.json"},
     nullptr,
     4,
     "@/bundle.json: not a regular file; a collateral bundle must be a file, or the standard input"},
    {"BundleThatIsADevice",
     {},
     {"@/quote.bin", "--collateral", "/dev/zero"},
     nullptr,
     4,
     "/dev/zero: not a regular file"},
    {"BundleThatIsNotJson",
     [](const fs::path& folder) { writeFile(folder / "bundle.json", "{\"pck_crl\": "); },
     {"@/quote.bin", "--collateral", "@/bundle.json"},
     nullptr,
     4,
     "@/bundle.json: the collateral bundle is not JSON: "},
    {"BundleNestedTwoHundredThousandDeep",
     [](const fs::path& folder) {
         // The brackets are balanced, so depth is the only thing to complain about; a reader that
         // recursed for each level could run out of stack.
         writeFile(folder / "bundle.json",
                   "{\"tcb_info\": " + std::string(200'000, '[') + std::string(200'000, ']') + "}");
     },
     {"@/quote.bin", "--collateral", "@/bundle.json"},
     nullptr,
     4,
     "@/bundle.json: the collateral bundle nests objects and arrays deeper than 64 levels"},
};

// Every row of the table becomes a test named after it, so a new row needs a unique name of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Forms, InputForm, ::testing::ValuesIn(FORM_CASES),
                         [](const ::testing::TestParamInfo<FormCase>& param) { return std::string(param.param.name); });

} // namespace
} // namespace movra::zuv::verifytest
