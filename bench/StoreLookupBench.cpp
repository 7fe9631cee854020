// The cost of looking up one quote's collateral in a collateral store, with few and with many FMSPCs
// in it: the lookup opens four unit folders by name, so it should not grow with the store. The last
// line printed compares the two.
#include "appraisal/collateral/CollateralStore.h"
#include "testpki/Collateral.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>

namespace {

namespace store = movra::zuv::collateral;

// Parent folders are created first because opening an ofstream does not create them; folders that
// already exist are left as they are.
void writeText(const std::filesystem::path& path, const std::string& text)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A store of `fmspcs` TCB information units (copies of one document) and the shared units. The
// layout alone matters to a lookup, so the files are written directly.
std::filesystem::path makeStore(size_t fmspcs)
{
    // Static, so the documents are generated once and reused by every later call, whatever the
    // store size.
    static const movra::zuv::testpki::Collateral collateral = movra::zuv::testpki::makeCollateral();
    // mkdtemp replaces the six X characters in place, so the text must be writable and holds the
    // real folder name afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "zuv-store-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::abort();
    }
    const std::filesystem::path root = pattern;
    writeText(root / "root-ca-crl/root_ca_crl.pem", collateral.rootCaCrl);
    writeText(root / "qe-identity/qe_identity.json", collateral.qeIdentity);
    writeText(root / "qe-identity/qe_identity_issuer_chain.pem", collateral.qeIdentityIssuerChain);
    writeText(root / "pck-crl/platform/pck_crl.pem", collateral.pckCrl);
    writeText(root / "pck-crl/platform/pck_crl_issuer_chain.pem", collateral.pckCrlIssuerChain);
    for (size_t i = 0; i < fmspcs; ++i) {
        // The index fills the last four bytes, highest byte first, so each unit gets its own
        // FMSPC: i = 5000 (0x1388) ends in 00 00 13 88.
        store::Fmspc fmspc{0x00,
                           0x90,
                           static_cast<uint8_t>(i >> 24),
                           static_cast<uint8_t>(i >> 16),
                           static_cast<uint8_t>(i >> 8),
                           static_cast<uint8_t>(i)};
        // The folder name comes from the store's own naming function, which keeps this layout in
        // step with it.
        const std::filesystem::path unit = root / store::unitFolder(store::UnitId::tcbInfo(fmspc));
        writeText(unit / "tcb_info.json", collateral.tcbInfo);
        writeText(unit / "tcb_info_issuer_chain.pem", collateral.tcbInfoIssuerChain);
    }
    return root;
}

// Building and removing the store stay outside the timed loop, so only collateralFor is measured.
void lookUp(benchmark::State& state)
{
    const size_t fmspcs = static_cast<size_t>(state.range(0));
    const std::filesystem::path root = makeStore(fmspcs);
    const store::CollateralStore collateralStore(root);
    const size_t middle = fmspcs / 2;
    // Must be built exactly as in makeStore, or the wanted unit would not exist. With 10 units the
    // middle is 5, with 10000 it is 5000.
    const store::Fmspc wanted{0x00,
                              0x90,
                              static_cast<uint8_t>(middle >> 24),
                              static_cast<uint8_t>(middle >> 16),
                              static_cast<uint8_t>(middle >> 8),
                              static_cast<uint8_t>(middle)};
    for (auto _ : state) {
        auto collateral = collateralStore.collateralFor(wanted, store::CaType::Platform);
        if (!collateral.ok()) {
            state.SkipWithError(collateral.error().message.c_str());
            // Leaves by break, not return, so that the temporary store is still removed below.
            break;
        }
        benchmark::DoNotOptimize(collateral);
    }
    std::filesystem::remove_all(root);
}
// These two sizes end the run names and become the keys main looks up; change them together.
BENCHMARK(lookUp)->Name("Store/LookUpOneQuote")->Arg(10)->Arg(10000)->Unit(benchmark::kMicrosecond);

class LookupReporter : public benchmark::ConsoleReporter {
public:
    // No colours: the output is read from logs.
    LookupReporter() : benchmark::ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.iterations > 0) {
                // The store size is the text after the last slash: "Store/LookUpOneQuote/10" gives
                // 10.
                const auto slash = run.benchmark_name().rfind('/');
                // The accumulated time is in seconds over all iterations, so the quotient is
                // seconds per lookup, whatever display unit is set.
                seconds[std::stoll(run.benchmark_name().substr(slash + 1))] =
                    run.real_accumulated_time / static_cast<double>(run.iterations);
            }
        }
    }
    std::map<int64_t, double> seconds;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    LookupReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // Both keys are checked first because operator[] would insert a zero for a size that was
    // filtered out or failed.
    if (reporter.seconds.contains(10) && reporter.seconds.contains(10000)) {
        // The factor 1e6 turns seconds into microseconds: 0.00002 prints as 20. A ratio near 1
        // means the lookup did not grow with the store.
        std::cout << "store lookup of one quote's collateral: " << reporter.seconds[10] * 1e6 << " us with 10 FMSPCs, "
                  << reporter.seconds[10000] * 1e6 << " us with 10000 (x"
                  << reporter.seconds[10000] / reporter.seconds[10] << ")\n";
    } else {
        std::cout << "store lookup: a run is missing\n";
    }
    return 0;
}
