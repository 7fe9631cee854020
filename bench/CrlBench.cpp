// Decoding of the standard set's PCK CRL (300 revoked serials) into its plain records, alone: the
// work that every call with this CRL repeats unless a verify call's cache holds it.
#include "BenchInputs.h"
#include "attestationlibrary/src/pckparser/crlstore/CrlStore.h"

#include <benchmark/benchmark.h>

namespace {

using namespace movra::zuv::bench;

void decodePckCrl(benchmark::State& state)
{
    const std::string& pem = standardSet().collateral.pckCrl;
    for (auto _ : state) {
        movra::zuv::kivo::pckparser::CrlStore store;
        if (!store.parse(pem) || store.getRevokedList().size() != PCK_CRL_REVOKED_COUNT) {
            state.SkipWithError("the PCK CRL did not decode");
            return;
        }
        benchmark::DoNotOptimize(store.getRevokedList().data());
    }
}

BENCHMARK(decodePckCrl)->Name("Crl/DecodePckCrl")->Unit(benchmark::kMicrosecond);

} // namespace
