// Decoding one certificate from its PEM text, without a verify call's cache (so each iteration
// decodes anew): the PCK certificate of the standard set, with its platform extension, and the
// root CA.
#include "BenchInputs.h"
#include "attestationparsers/x509/Certificate.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using movra::zuv::tolm::parser::x509::Certificate;

void parseCertificate(benchmark::State& state, const std::string& pem)
{
    for (auto _ : state) {
        const Certificate certificate(pem);
        benchmark::DoNotOptimize(certificate.getPubKey().data());
    }
}

void parsePckCertificate(benchmark::State& state)
{
    parseCertificate(state, movra::zuv::bench::standardSet().collateral.pki.pck.pem);
}

void parseRootCaCertificate(benchmark::State& state)
{
    parseCertificate(state, movra::zuv::bench::standardSet().collateral.pki.rootCa.pem);
}

BENCHMARK(parsePckCertificate)->Name("Parse/PckCertificate")->Unit(benchmark::kMicrosecond);
BENCHMARK(parseRootCaCertificate)->Name("Parse/RootCaCertificate")->Unit(benchmark::kMicrosecond);

} // namespace
