// How the cost of a call grows with its input: each run doubles the number of certificates in one
// chain text, so a cost linear in the input takes about twice the time of the run before.
// - FmspcCall / VerifyCall: enclave calls 0 and 2 on a quote whose certification data repeats its
//   PCK certificate (refused by the count of its blocks; what remains is reading the input).
// - VerifyCallIssuerChain: call 2 with a TCB information issuer chain of distinct certificates.
// - UnboundedChainParse: a chain that takes any number of distinct certificates, parsed inside a
//   verify call's cache, so that every certificate is decoded, kept and classified.
// The summary line gives the time ratios of consecutive runs.
#include "BenchInputs.h"
#include "BenchSummary.h"
#include "attestationlibrary/certificates/CertificateChain.h"
#include "attestationparsers/VerifyCallCache.h"

#include <benchmark/benchmark.h>

#include <openssl/obj_mac.h>

#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace {

using namespace movra::zuv::bench;
using movra::zuv::testpki::CertificateBuilder;
using movra::zuv::testpki::DEFAULT_CHECK_TIME;

std::string repeatedPckCertificate(size_t count)
{
    const std::string& pem = standardSet().collateral.pki.pck.pem;
    std::string text;
    text.reserve(pem.size() * count);
    for (size_t i = 0; i < count; ++i) {
        text += pem;
    }
    return text;
}

// count signing certificates of distinct names and serials under the standard root, one key.
const std::string& distinctCertificates(size_t count)
{
    static std::mutex mutex;
    static std::map<size_t, std::string> chains;
    const std::lock_guard lock(mutex);
    std::string& chain = chains[count];
    if (chain.empty()) {
        const auto& pki = standardSet().collateral.pki;
        for (size_t i = 0; i < count; ++i) {
            chain += CertificateBuilder::tcbSigning()
                         .key(pki.tcbSigning.keyPair)
                         .subjectAttribute(NID_commonName, "Movra ZUV TCB Signing " + std::to_string(i))
                         .serial({0x7A, static_cast<uint8_t>(i >> 16), static_cast<uint8_t>(i >> 8),
                                  static_cast<uint8_t>(i)})
                         .issuedBy(pki.rootCa)
                         .pem;
        }
    }
    return chain;
}

Bytes quoteRepeatingPck(size_t count)
{
    movra::zuv::testpki::QuoteBuilder quote;
    quote.withCertificationData(repeatedPckCertificate(count));
    return quote.build();
}

void fmspcCall(benchmark::State& state)
{
    const Bytes quote = quoteRepeatingPck(static_cast<size_t>(state.range(0)));
    std::array<uint8_t, 16> fmspc{};
    std::array<char, 16> caType{};
    for (auto _ : state) {
        FmspcCaCallArgs args{};
        args.quote = quote.data();
        args.quoteSize = static_cast<uint32_t>(quote.size());
        args.fmspc = fmspc.data();
        args.fmspcSize = static_cast<uint32_t>(fmspc.size());
        args.caType = caType.data();
        args.caTypeSize = static_cast<uint32_t>(caType.size());
        if (jarnEnclaveCall(movra::zuv::enclavetest::verificationEnclave(), 0, &args) != CALL_SUCCESS ||
            args.result != JARN_ERR_PCK_CERT_UNSUPPORTED_FORMAT) {
            state.SkipWithError("unexpected FMSPC outcome");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(quote.size()));
}

void runRefusedVerify(benchmark::State& state, const movra::zuv::enclavetest::VerifyRequest& request, size_t inputBytes)
{
    for (auto _ : state) {
        const auto outcome = movra::zuv::enclavetest::verifyQuote(request);
        if (outcome.callStatus != CALL_SUCCESS || outcome.result != JARN_ERR_INVALID_PCK_CERT) {
            state.SkipWithError("unexpected verify outcome");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(inputBytes));
}

void verifyCall(benchmark::State& state)
{
    auto request = requestFor(standardSet(), DEFAULT_CHECK_TIME, false, false);
    request.quote = quoteRepeatingPck(static_cast<size_t>(state.range(0)));
    runRefusedVerify(state, request, request.quote.size());
}

void verifyCallIssuerChain(benchmark::State& state)
{
    // The chain text with its NUL, as the record counts it.
    const std::string& chain = distinctCertificates(static_cast<size_t>(state.range(0)));
    auto request = requestFor(standardSet(), DEFAULT_CHECK_TIME, false, false);
    request.collateral.tcbInfoIssuerChain.data = chain.c_str();
    request.collateral.tcbInfoIssuerChain.size = static_cast<uint32_t>(chain.size() + 1);
    runRefusedVerify(state, request, chain.size());
}

void unboundedChainParse(benchmark::State& state)
{
    const std::string& text = distinctCertificates(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        movra::zuv::tolm::parser::VerifyCallCache cache;
        movra::zuv::kivo::CertificateChain chain;
        if (chain.parse(text, &cache) != STATUS_OK || chain.getTopmostCertificate() == nullptr) {
            state.SkipWithError("chain not parsed");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

// From First up to Last, doubling.
template <int64_t First, int64_t Last>
void doublings(benchmark::internal::Benchmark* benchmark)
{
    for (int64_t size = First; size <= Last; size *= 2) {
        benchmark->Arg(size);
    }
}

BENCHMARK(fmspcCall)->Name(INPUT_SIZE_FMSPC_CALL)->Apply(doublings<2000, 16000>)->Unit(benchmark::kMillisecond);
BENCHMARK(verifyCall)->Name(INPUT_SIZE_VERIFY_CALL)->Apply(doublings<2000, 16000>)->Unit(benchmark::kMillisecond);
BENCHMARK(verifyCallIssuerChain)
    ->Name(INPUT_SIZE_VERIFY_ISSUER_CHAIN)
    ->Apply(doublings<1000, 8000>)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(unboundedChainParse)
    ->Name(INPUT_SIZE_UNBOUNDED_CHAIN)
    ->Apply(doublings<1000, 8000>)
    ->Unit(benchmark::kMillisecond);

} // namespace
