// Writes the fuzzers' seed corpora: one folder per fuzzer under the folder named on the command line,
// each file one input in that fuzzer's input format (see the comment at the top of each target).
// Certificates, CRLs, chains and documents come from the test PKI builder; the two verification
// fuzzers get the build's sample set, whose root the enclave image trusts.
#include "SampleFiles.h"
#include "testpki/CertificateBuilder.h"
#include "testpki/Collateral.h"
#include "testpki/DerWriter.h"
#include "testpki/checks/DerMutations.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace movra::zuv;
using Bytes = std::vector<uint8_t>;

constexpr uint8_t MODE_TEXT = 0;
constexpr uint8_t MODE_DER = 1;
constexpr uint8_t MODE_ALSO_PCK_FROM_PEM = 8;
const Bytes DER_SEPARATOR = {0xFF, 0xFF, 0xFF, 0xFF};

class SeedFolder {
public:
    // prefix names the files, so that two writers of one folder keep each other's seeds.
    SeedFolder(const fs::path& root, const std::string& name, std::string prefix = "seed-")
        : folder_(root / name), prefix_(std::move(prefix))
    {
        fs::create_directories(folder_);
    }

    void add(const Bytes& input)
    {
        std::ofstream file(folder_ / (prefix_ + std::to_string(count_++)), std::ios::binary);
        file.write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(input.size()));
        if (!file) {
            throw std::runtime_error("cannot write into " + folder_.string());
        }
    }
    void add(uint8_t mode, const Bytes& data)
    {
        Bytes input{mode};
        input.insert(input.end(), data.begin(), data.end());
        add(input);
    }
    void add(uint8_t mode, const std::string& text) { add(mode, Bytes(text.begin(), text.end())); }
    void addText(const std::string& text) { add(Bytes(text.begin(), text.end())); }

private:
    fs::path folder_;
    std::string prefix_;
    int count_ = 0;
};

struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct OpensslFree {
    void operator()(void* pointer) const { OPENSSL_free(pointer); }
};

// The DER of the first PEM block of the text, whatever its label.
Bytes derOfPem(const std::string& pem)
{
    const std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    char* name = nullptr;
    char* header = nullptr;
    unsigned char* data = nullptr;
    long length = 0;
    if (!bio || PEM_read_bio(bio.get(), &name, &header, &data, &length) != 1) {
        throw std::runtime_error("not a PEM block");
    }
    const std::unique_ptr<char, OpensslFree> nameOwner(name);
    const std::unique_ptr<char, OpensslFree> headerOwner(header);
    const std::unique_ptr<unsigned char, OpensslFree> dataOwner(data);
    return Bytes(data, data + length);
}

void append(Bytes& to, const Bytes& bytes)
{
    to.insert(to.end(), bytes.begin(), bytes.end());
}

void writeParserSeeds(const fs::path& root, const std::vector<testpki::Collateral>& sets)
{
    SeedFolder quotes(root, "fuzz_quote");
    SeedFolder certificates(root, "fuzz_certificate");
    SeedFolder crls(root, "fuzz_crl");
    SeedFolder chains(root, "fuzz_chain");
    SeedFolder tcbInfos(root, "fuzz_tcbinfo");
    SeedFolder identities(root, "fuzz_enclaveidentity");

    for (const auto& set : sets) {
        quotes.add(set.quote);
        for (const auto* certificate :
             {&set.pki.rootCa, &set.pki.platformCa, &set.pki.processorCa, &set.pki.tcbSigning}) {
            certificates.add(MODE_TEXT, certificate->pem);
            certificates.add(MODE_DER, certificate->der);
        }
        certificates.add(MODE_TEXT | MODE_ALSO_PCK_FROM_PEM, set.pki.pck.pem);
        certificates.add(MODE_DER, set.pki.pck.der);
        for (const auto* crl : {&set.rootCaCrl, &set.pckCrl}) {
            crls.add(MODE_TEXT, *crl);
            crls.add(MODE_DER, derOfPem(*crl));
        }
        for (const auto* chain : {&set.pckChain, &set.pckCrlIssuerChain, &set.tcbInfoIssuerChain}) {
            chains.add(MODE_TEXT, *chain);
        }
        Bytes derChain = set.pki.pck.der;
        append(derChain, DER_SEPARATOR);
        append(derChain, set.pki.pckIssuerCa().der);
        append(derChain, DER_SEPARATOR);
        append(derChain, set.pki.rootCa.der);
        chains.add(MODE_DER, derChain);
        tcbInfos.addText(set.tcbInfo);
        identities.addText(set.qeIdentity);
    }
    // Every extension of the first set's PCK and root certificates with each other critical flag.
    for (const auto* certificate : {&sets.front().pki.pck, &sets.front().pki.rootCa}) {
        for (const Bytes& mutant : testpki::criticalFlagMutations(certificate->der)) {
            certificates.add(MODE_DER, mutant);
        }
    }
    // A PCK certificate with a three-octet serial whose high bit is set, its platform extension
    // critical and an unknown extension not critical; it and every INTEGER of it (and of the first
    // set's certificates) padded with a needless octet or stripped of its sign octet, and each of
    // its critical flags in every form.
    const testpki::IssuedCertificate edgePck = testpki::CertificateBuilder::pckCertificate()
                                                   .serial({0x80, 0x12, 0x34})
                                                   .platformExtension(testpki::PlatformExtensionBuilder(), true)
                                                   .extension("1.3.6.1.4.1.99999.1", testpki::der::integer(7))
                                                   .issuedBy(sets.front().pki.platformCa);
    certificates.add(MODE_TEXT | MODE_ALSO_PCK_FROM_PEM, edgePck.pem);
    for (const Bytes* der : {&edgePck.der, &sets.front().pki.pck.der, &sets.front().pki.rootCa.der}) {
        for (const Bytes& mutant : testpki::integerMutations(*der)) {
            certificates.add(MODE_DER, mutant);
        }
    }
    for (const Bytes& mutant : testpki::criticalFlagMutations(edgePck.der)) {
        certificates.add(MODE_DER, mutant);
    }
    // The first set's CRLs with each extension's critical flag in every form, and their version
    // and revoked serials padded or stripped (the CRL Number sits inside an OCTET STRING).
    for (const auto* crl : {&sets.front().rootCaCrl, &sets.front().pckCrl}) {
        const Bytes der = derOfPem(*crl);
        for (const auto& mutants : {testpki::criticalFlagMutations(der), testpki::integerMutations(der)}) {
            for (const Bytes& mutant : mutants) {
                crls.add(MODE_DER, mutant);
            }
        }
    }
    // The sample CRLs too, whose signers' keys the CRL fuzz target checks signatures with.
    for (const char* name : {"root_ca_crl.pem", "pck_crl.pem"}) {
        const std::string crl = fuzz::readSampleFile(ZUV_SAMPLE_DIR "/collateral", name);
        crls.add(MODE_TEXT, crl);
        crls.add(MODE_DER, derOfPem(crl));
    }
}

// A set whose certificates write critical flags in every form: some a decoder takes (a processed
// extension critical as 01, an unknown one explicitly not critical), some it refuses (a key
// identifier or an unknown extension marked critical).
testpki::CollateralSpec criticalFlagsSpec()
{
    using testpki::CriticalFlag;
    using testpki::RequiredExtension;
    const std::string unknownOid = "1.3.6.1.4.1.99999.1";
    testpki::CollateralSpec spec;
    spec.pki.pck.criticalFlag(RequiredExtension::KeyUsage, CriticalFlag::TrueAsOne)
        .extension(unknownOid, testpki::der::integer(7), CriticalFlag::ExplicitFalse);
    spec.pki.platformCa.criticalFlag(RequiredExtension::SubjectKeyIdentifier, CriticalFlag::True);
    spec.pki.tcbSigning.extension(unknownOid, testpki::der::integer(7), CriticalFlag::True);
    return spec;
}

// The text as a JSON string, quoted and escaped.
std::string jsonString(const std::string& text)
{
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
            quoted += escaped;
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

// A collateral bundle of the seven texts in record order; the two documents as JSON objects when
// asked. extra is written inside the object after the members.
std::string bundleOf(const std::array<std::string, 7>& items, bool documentsAsObjects, const std::string& extra = "")
{
    static constexpr const char* NAMES[] = {
        "pck_crl_issuer_chain",     "root_ca_crl", "pck_crl", "tcb_info_issuer_chain", "tcb_info",
        "qe_identity_issuer_chain", "qe_identity"};
    std::string bundle = "{";
    for (size_t i = 0; i < items.size(); ++i) {
        const bool document = i == 4 || i == 6;
        bundle += std::string(i == 0 ? "" : ",") + "\n  \"" + NAMES[i] +
                  "\": " + (document && documentsAsObjects ? items[i] : jsonString(items[i]));
    }
    return bundle + extra + "\n}\n";
}

std::array<std::string, 7> itemsOf(const testpki::Collateral& set)
{
    return {set.pckCrlIssuerChain,     set.rootCaCrl, set.pckCrl, set.tcbInfoIssuerChain, set.tcbInfo,
            set.qeIdentityIssuerChain, set.qeIdentity};
}

// The collateral file forms (mode bits 0-1: 0 chain, 1 CRL, 2 document) in PEM and in DER, with
// the mutations of the shared DER library; and bundles of each set, as the tests write them and
// with the faults their rows show.
void writeCollateralFileSeeds(const fs::path& root, const std::vector<testpki::Collateral>& sets)
{
    constexpr uint8_t CHAIN = 0;
    constexpr uint8_t CRL = 1;
    constexpr uint8_t DOCUMENT = 2;
    SeedFolder forms(root, "fuzz_collateralforms");
    SeedFolder bundles(root, "fuzz_collateralbundle");
    for (const auto& set : sets) {
        for (const auto* chain : {&set.pckCrlIssuerChain, &set.tcbInfoIssuerChain, &set.qeIdentityIssuerChain}) {
            forms.add(CHAIN, *chain);
        }
        Bytes derChain = set.pki.pckIssuerCa().der;
        append(derChain, set.pki.rootCa.der);
        forms.add(CHAIN, derChain);
        forms.add(CHAIN, set.pki.tcbSigning.der);
        for (const auto* crl : {&set.rootCaCrl, &set.pckCrl}) {
            forms.add(CRL, *crl);
            forms.add(CRL, derOfPem(*crl));
        }
        forms.add(DOCUMENT, set.tcbInfo);
        forms.add(DOCUMENT, set.qeIdentity);
        bundles.addText(bundleOf(itemsOf(set), false));
        bundles.addText(bundleOf(itemsOf(set), true));
    }
    const auto& first = sets.front();
    for (const Bytes& mutant : testpki::integerMutations(first.pki.rootCa.der)) {
        forms.add(CHAIN, mutant);
    }
    for (const Bytes& mutant : testpki::criticalFlagMutations(derOfPem(first.pckCrl))) {
        forms.add(CRL, mutant);
    }
    const auto sample = fuzz::readSampleSet(ZUV_SAMPLE_DIR);
    bundles.addText(bundleOf(sample.collateral, false));
    std::array<std::string, 7> lacking = itemsOf(first);
    const std::string full = bundleOf(lacking, false);
    bundles.addText(full.substr(0, full.rfind(",\n  \"qe_identity\"")) + "\n}\n");
    bundles.addText(bundleOf(itemsOf(first), false, ",\n  \"tcb_info.json\": \"{}\""));
    std::array<std::string, 7> withNul = itemsOf(first);
    withNul[2] = std::string("-----BEGIN X509 CRL-----\0", 25);
    bundles.addText(bundleOf(withNul, false));
    bundles.addText("{\"pck_crl\": ");
    bundles.addText("[]");
}

void writeDateSeeds(const fs::path& root)
{
    SeedFolder dates(root, "fuzz_isodate");
    for (const char* text : {"2019-08-15T00:00:00Z", "1900-01-01T00:00:00Z", "2024-02-29T23:59:59Z",
                             "9999-12-31T23:59:59Z", "2019-02-29T00:00:00Z"}) {
        dates.addText(text);
    }
    // Nine calendar fields, 2038-01-19T03:14:08 with a day of week and year to be rewritten.
    const int32_t fields[9] = {8, 14, 3, 19, 0, 138, 6, 18, -1};
    Bytes record(sizeof(fields));
    std::memcpy(record.data(), fields, sizeof(fields));
    dates.add(record);
}

void writeSampleSeeds(const fs::path& root)
{
    const auto sample = fuzz::readSampleSet(ZUV_SAMPLE_DIR);
    SeedFolder verify(root, "fuzz_verifyquote");
    verify.add(0, sample.quote);
    verify.add(1, sample.quote);

    // The enclave call: each item replaced by its own valid text, the quote by itself, and nothing
    // replaced with every output asked for.
    SeedFolder calls(root, "fuzz_enclavecall");
    auto header = [](uint8_t selector, uint8_t flags) {
        Bytes bytes(11, 0);
        bytes[0] = selector;
        bytes[1] = flags;
        return bytes;
    };
    for (uint8_t item = 0; item < sample.collateral.size(); ++item) {
        Bytes input = header(item, 0);
        input.insert(input.end(), sample.collateral[item].begin(), sample.collateral[item].end());
        calls.add(input);
    }
    Bytes quoteInput = header(7, 0);
    append(quoteInput, sample.quote);
    calls.add(quoteInput);
    calls.add(header(8, 0x03));
}

// Base64 text as the service's JSON bodies carry a quote.
std::string base64Of(const Bytes& bytes)
{
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int written =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes.data(), static_cast<int>(bytes.size()));
    text.resize(static_cast<size_t>(written));
    return text;
}

// The service's readers: the base64 rows of its unit test, and the request rows of its client
// test (tests/js/service.mjs), both as bodies alone and as whole requests for the handler.
void writeServiceSeeds(const fs::path& root)
{
    const auto sample = fuzz::readSampleSet(ZUV_SAMPLE_DIR);
    const std::string quote = base64Of(sample.quote);
    SeedFolder seeds(root, "fuzz_verifyd_request");
    for (const char* text : {"AQID", "AQI=", "AQ==", "+/+/", "AQI", "AQ==AQID", "A===", "AQJ=", "-_-_", "AQ ID"}) {
        seeds.add(0, std::string(text));
    }
    const std::string good =
        "{\"quote\":\"" + quote +
        "\",\"checkDate\":\"2026-01-01T00:00:00Z\",\"nonce\":\"00112233445566778899AABBCCDDEEFF\"}";
    const std::string bodies[] = {
        good,
        "{\"quote\":\"" + quote + "\",\"policy\":{\"mrEnclave\":[\"" + std::string(64, '1') + "\"]}}",
        "{\"quote\":\"" + quote + "\",\"policy\":{\"minIsvSvn\":2}}",
        "{\"quote\":",
        "[1]",
        "{\"nonce\":\"00\"}",
        "{\"quote\":\"***\"}",
        "{\"quote\":\"" + base64Of(Bytes{'r', 'a', 'n', 'd', 'o', 'm'}) + "\"}",
        "{\"quote\":\"" + quote + "\",\"nonce\":\"xyz\"}",
        "{\"quote\":\"" + quote + "\",\"checkDate\":\"2026-01-01\"}",
        "{\"quote\":\"" + quote + "\",\"policy\":{\"mrEnclaves\":[]}}",
        "{\"quote\":\"" + quote + "\",\"extra\":1}",
    };
    for (const std::string& body : bodies) {
        seeds.add(1, body);
        seeds.add(2, "POST\n/v1/verify\napplication/json\n\n" + body);
    }
    const std::string rawQuote(sample.quote.begin(), sample.quote.end());
    const std::string requests[] = {
        "POST\n/v1/verify\napplication/octet-stream\n\n" + rawQuote,
        "POST\n/v1/fmspc\napplication/json\n\n{\"quote\":\"" + quote + "\"}",
        "POST\n/v1/fmspc?x=1\napplication/octet-stream; charset=binary\n\n" + rawQuote,
        "GET\n/v1/verify\n\n\n",
        "GET\n/v1/other\n\n\n",
        "GET\n/healthz\n\n\n",
        "GET\n/readyz\n\n\n",
        "POST\n/v1/verify\ntext/plain\n\nx",
    };
    for (const std::string& request : requests) {
        seeds.add(2, request);
    }
    seeds.add(6, "POST\n/v1/verify\napplication/json\napplication/eat+jwt\n" + good);
    seeds.add(2, "POST\n/v1/verify\napplication/octet-stream\napplication/eat+jwt\nq");
}

// JSON values that nest just inside, at and beyond the readers' limit of 64 levels once a member of a
// root object or two holds them, and far beyond it (closed arrays, and objects never closed).
std::vector<std::string> nestedValues()
{
    std::vector<std::string> values;
    for (const size_t depth : {size_t{62}, size_t{63}, size_t{64}, size_t{2000}}) {
        values.push_back(std::string(depth, '[') + std::string(depth, ']'));
    }
    std::string unclosed;
    for (int i = 0; i < 2000; ++i) {
        unclosed += "{\"a\":";
    }
    values.push_back(unclosed);
    return values;
}

// Deep nesting for every JSON reader: the policy, a batch request (mode bit 2 of fuzz_inputforms), a
// collateral bundle, the service's request body (with a member given twice and bytes after the
// object, which it refuses too) and the two signed documents of the enclave's parsers.
void writeNestingSeeds(const fs::path& root, const testpki::Collateral& set)
{
    constexpr uint8_t BATCH_REQUEST = 4;
    SeedFolder policies(root, "fuzz_policy", "nesting-");
    SeedFolder inputs(root, "fuzz_inputforms", "nesting-");
    SeedFolder bundles(root, "fuzz_collateralbundle", "nesting-");
    SeedFolder service(root, "fuzz_verifyd_request", "nesting-");
    SeedFolder tcbInfos(root, "fuzz_tcbinfo", "nesting-");
    SeedFolder identities(root, "fuzz_enclaveidentity", "nesting-");
    for (const std::string& value : nestedValues()) {
        policies.addText("{\"version\":1,\"mrEnclave\":" + value + "}");
        inputs.add(BATCH_REQUEST, "{\"quoteBase64\":\"AAAA\",\"collateral\":\"c\",\"policy\":" + value + "}");
        inputs.add(BATCH_REQUEST, "{\"id\":" + value + ",\"quoteBase64\":\"AAAA\",\"store\":\"s\"}");
        std::array<std::string, 7> items = itemsOf(set);
        items[4] = "{\"tcbInfo\":" + value + "}";
        bundles.addText(bundleOf(items, true));
        const std::string body = "{\"quote\":\"AAAA\",\"policy\":" + value + "}";
        service.add(1, body);
        service.add(2, "POST\n/v1/verify\napplication/json\n\n" + body);
        tcbInfos.addText("{\"tcbInfo\":" + value + ",\"signature\":\"00\"}");
        identities.addText("{\"enclaveIdentity\":" + value + ",\"signature\":\"00\"}");
    }
    for (const std::string& body :
         {std::string("{\"quote\":\"AAAA\",\"policy\":{\"minIsvSvn\":9},\"policy\":{}}"),
          std::string("{\"quote\":\"AAAA\",\"policy\":{\"minIsvSvn\":9,\"minIsvSvn\":1}}"),
          std::string("{\"quote\":\"AAAA\"} {}"), std::string("{\"quote\":\"AAAA\"}\0x", 18)}) {
        service.add(1, body);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    try {
        const fs::path root = argv[1];
        std::vector<testpki::Collateral> sets;
        sets.push_back(testpki::makeCollateral());
        testpki::CollateralSpec version1;
        version1.pki.pckIssuer = testpki::PckIssuer::ProcessorCa;
        version1.revokePck = true;
        version1.editTcbInfo = [](testpki::TcbInfoBuilder& builder) { builder.version = 1; };
        version1.editQeIdentity = [](testpki::EnclaveIdentityBuilder& builder) { builder.version = 1; };
        sets.push_back(testpki::makeCollateral(version1));
        sets.push_back(testpki::makeCollateral(criticalFlagsSpec()));
        writeParserSeeds(root, sets);
        writeDateSeeds(root);
        writeCollateralFileSeeds(root, sets);
        writeSampleSeeds(root);
        writeServiceSeeds(root);
        writeNestingSeeds(root, sets.front());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
