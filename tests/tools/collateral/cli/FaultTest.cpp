// Faults of the collateral service, each against a store that already holds a good set: every one
// refused with a clear message and its exit status, and the store left exactly as it was.
#include "FleetSupport.h"
#include "TestServer.h"

#include <gtest/gtest.h>

namespace movra::zuv::collateraltest {
namespace {

// Runs the fetch command once per table row against a store filled beforehand, then checks the
// exit status, the start of stderr and the store's content. A row chooses which tree is served,
// which fault the server injects and which options are added. The order matters: a good fetch
// fills the store, its files are recorded, and after that the faulty source is set up and fetched
// from. The recorded files and a quote verified at the end show that the earlier units survived.
enum class ServedTree { NewerSet, BrokenTcbInfoSignature, AnotherRoot, NoServer };

struct FaultCase {
    const char* name;
    ServedTree tree;
    // An empty initializer leaves the kind at "none", so the tree is served as it stands.
    ServedFault fault;
    std::vector<std::string> options;
    // In the table, 2 goes with units that could not be fetched and 1 with units that arrived but
    // were refused.
    int exitCode;
    // The expected start of stderr after the program's name. The first "URL" stands for the
    // address used in the run, and a row without a final newline leaves the rest of the line open.
    std::string message;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the row's name in place
// of its raw bytes.
void PrintTo(const FaultCase& row, std::ostream* out)
{
    *out << row.name;
}

// ServerError allows two retries and expects "after 3 tries": the first attempt plus two more.
const FaultCase FAULT_CASES[] = {
    {"NotFound",
     ServedTree::NewerSet,
     {"status404", "tcb_info.json"},
     {},
     2,
     "cannot fetch unit tcb-info/00906EA10000: URL/tcb-info/00906EA10000/tcb_info.json: HTTP 404\n"},
    {"ServerError",
     ServedTree::NewerSet,
     {"status500", "pck_crl.pem"},
     {"--retries", "2"},
     2,
     "cannot fetch unit pck-crl/platform: URL/pck-crl/platform/pck_crl.pem: HTTP 500 after 3 tries\n"},
    {"ConnectionRefused",
     ServedTree::NoServer,
     {},
     {"--retries", "1"},
     2,
     "cannot fetch unit root-ca-crl: URL/root-ca-crl/root_ca_crl.pem: cannot connect"},
    {"StallMidBody",
     ServedTree::NewerSet,
     {"stall", "qe_identity.json"},
     {"--timeout", "1", "--retries", "0"},
     2,
     "cannot fetch unit qe-identity: URL/qe-identity/qe_identity.json: timed out"},
    {"TruncatedBody",
     ServedTree::NewerSet,
     {"truncate", "root_ca_crl.pem"},
     {"--retries", "0"},
     2,
     "cannot fetch unit root-ca-crl: URL/root-ca-crl/root_ca_crl.pem: the body was cut short"},
    {"OversizedBody",
     ServedTree::NewerSet,
     {"oversize", "tcb_info_issuer_chain.pem"},
     {"--max-item-size", "65536"},
     2,
     "cannot fetch unit tcb-info/00906EA10000: URL/tcb-info/00906EA10000/tcb_info_issuer_chain.pem: the body is "
     "larger than the 65536-byte limit for one item\n"},
    {"BrokenSignature",
     ServedTree::BrokenTcbInfoSignature,
     {},
     {},
     1,
     "unit tcb-info/00906EA10000 refused: the TCB information does not verify: STATUS_TCB_INFO_INVALID_SIGNATURE"},
    {"SignedUnderAnotherRoot",
     ServedTree::AnotherRoot,
     {},
     {},
     1,
     "unit root-ca-crl refused: the root CA CRL does not verify"},
};

// Flips one hex digit of the document's signature.
void breakSignature(const std::filesystem::path& document)
{
    std::string text = fileText(document);
    const size_t signature = text.find("\"signature\":\"");
    ASSERT_NE(signature, std::string::npos);
    // The search pattern is 13 characters long, so offset 20 is the eighth digit of the signature
    // value.
    char& digit = text[signature + 20];
    // A '0' becomes '1' and anything else becomes '0', so the text does change, while its length
    // and the JSON syntax stay intact.
    digit = digit == '0' ? '1' : '0';
    verifytest::writeFile(document, text);
}

class ServiceFault : public testing::TestWithParam<FaultCase> {};

TEST_P(ServiceFault, IsRefusedAndTheStoreKeepsWhatItHad)
{
    const FaultCase& row = GetParam();
    const FleetFolder held(1);
    const verifytest::ScratchFolder scratch;
    const std::string storeFolder = (scratch / "store").string();
    {
        // The inner block stops this server before the faulty one is set up.
        const TestServer server(held.service());
        ASSERT_EQ(
            runCollateral({"fetch", "--from", server.url(), "--store", storeFolder, "--quote", held.quote(1).string()})
                .exitCode,
            0);
    }
    const auto before = storeFiles(storeFolder);

    const FleetFolder newer(1, row.tree != ServedTree::AnotherRoot);
    if (row.tree == ServedTree::BrokenTcbInfoSignature) {
        breakSignature(newer.service() / "tcb-info" / "00906EA10000" / "tcb_info.json");
    }
    // Constructing a TestServer starts a process, so the optional leaves NoServer without one.
    // Declared outside the if, it keeps the server running through the fetch.
    std::optional<TestServer> server;
    std::string url = closedPortUrl();
    if (row.tree != ServedTree::NoServer) {
        server.emplace(newer.service(), row.fault);
        url = server->url();
    }
    std::vector<std::string> arguments = {"fetch",   "--from",       url,    "--store", storeFolder,
                                          "--fmspc", "00906EA10000", "--ca", "platform"};
    arguments.insert(arguments.end(), row.options.begin(), row.options.end());
    const ProgramRun fetch = runCollateral(arguments);

    EXPECT_EQ(fetch.exitCode, row.exitCode) << fetch.err;
    std::string expected = row.message;
    if (const size_t at = expected.find("URL"); at != std::string::npos) {
        expected.replace(at, 3, url);
    }
    // With position 0, rfind can match at the very start only, which makes this a prefix test.
    EXPECT_EQ(fetch.err.rfind("zuv-collateral: " + expected, 0), 0u) << fetch.err;
    // Comparing path-to-content maps catches added, removed and changed files alike.
    EXPECT_EQ(storeFiles(storeFolder), before);
    EXPECT_FALSE(problemVerifyingThroughStore(storeFolder, held.quote(1)).has_value());
}

INSTANTIATE_TEST_SUITE_P(Faults, ServiceFault, testing::ValuesIn(FAULT_CASES),
                         [](const testing::TestParamInfo<FaultCase>& row) { return std::string(row.param.name); });

} // namespace
} // namespace movra::zuv::collateraltest
