// Each entry point of the library alone, called in this process on the standard set.
#include "BenchInputs.h"
#include "attestationlibrary/quote/Quote.h"
#include "zuv/QuoteVerification.h"

#include <benchmark/benchmark.h>

#include <functional>
#include <string>

namespace {

using namespace movra::zuv::bench;
namespace layout = movra::zuv::kivo::quote_layout;

// Offset of the QE report body: signature data, then the quote signature and the attestation key.
constexpr size_t QE_REPORT_OFFSET =
    layout::SIGNATURE_DATA_OFFSET + layout::ECDSA_SIGNATURE_SIZE + layout::ATTESTATION_KEY_SIZE;

// Times one entry point by repeating the call until the benchmark library has enough iterations.
// The first status other than STATUS_OK marks the run as failed and leaves the loop, because
// SkipWithError does not leave it by itself. Callers prepare buffers and pointers before calling
// this, so that work stays outside the timing.
void runEntryPoint(benchmark::State& state, const std::function<uint32_t()>& call)
{
    for (auto _ : state) {
        if (const uint32_t status = call(); status != STATUS_OK) {
            state.SkipWithError(("status " + std::to_string(status)).c_str());
            return;
        }
    }
}

// The set is a static that lives until the process ends, so c_str() and data() pointers taken from
// it stay valid through every iteration.
const movra::zuv::testpki::Collateral& collateral()
{
    return standardSet().collateral;
}

// A named variable because the entry points take the date by address. Its fixed starting value
// keeps the validity checks independent of the day the bench runs.
int64_t checkDate = movra::zuv::testpki::DEFAULT_CHECK_TIME;

void getCertificationDataSize(benchmark::State& state)
{
    const auto& quote = collateral().quote;
    uint32_t size = 0;
    runEntryPoint(state, [&] {
        return zuvAttestationGetQECertificationDataSize(quote.data(), static_cast<uint32_t>(quote.size()), &size);
    });
}

void getCertificationData(benchmark::State& state)
{
    const auto& quote = collateral().quote;
    const std::string& chain = collateral().pckChain;
    // The standard set's certification data is the bare PEM chain, so the chain's length is the
    // size needed. A padded set would need a larger buffer.
    std::vector<uint8_t> buffer(chain.size());
    uint16_t type = 0;
    runEntryPoint(state, [&] {
        return zuvAttestationGetQECertificationData(quote.data(), static_cast<uint32_t>(quote.size()),
                                                    static_cast<uint32_t>(buffer.size()), buffer.data(), &type);
    });
}

void verifyPckCrl(benchmark::State& state)
{
    // No check date goes in here, unlike the certificate, TCB info and enclave identity calls.
    runEntryPoint(state, [&] {
        return zuvAttestationVerifyPCKRevocationList(collateral().pckCrl.c_str(),
                                                     collateral().pckCrlIssuerChain.c_str(), trustedRootPem().c_str());
    });
}

void verifyPckCertificate(benchmark::State& state)
{
    // Root CA CRL first, then PCK CRL. The array is built once and outlives the loop that reads
    // it.
    const char* const crls[2] = {collateral().rootCaCrl.c_str(), collateral().pckCrl.c_str()};
    runEntryPoint(state, [&] {
        return zuvAttestationVerifyPCKCertificate(collateral().pckChain.c_str(), crls, trustedRootPem().c_str(),
                                                  &checkDate);
    });
}

void verifyTcbInfo(benchmark::State& state)
{
    // The TCB info carries the twelve levels of the realistic spec, so the time includes handling
    // a list of that length.
    runEntryPoint(state, [&] {
        return zuvAttestationVerifyTCBInfo(collateral().tcbInfo.c_str(), collateral().tcbInfoIssuerChain.c_str(),
                                           collateral().rootCaCrl.c_str(), trustedRootPem().c_str(), &checkDate);
    });
}

void verifyEnclaveIdentity(benchmark::State& state)
{
    runEntryPoint(state, [&] {
        return zuvAttestationVerifyEnclaveIdentity(
            collateral().qeIdentity.c_str(), collateral().qeIdentityIssuerChain.c_str(), collateral().rootCaCrl.c_str(),
            trustedRootPem().c_str(), &checkDate);
    });
}

void verifyEnclaveReport(benchmark::State& state)
{
    // The report is read in place inside the quote. The call receives no length, so the quote must
    // hold a whole report body at this offset.
    const uint8_t* qeReport = collateral().quote.data() + QE_REPORT_OFFSET;
    runEntryPoint(state, [&] { return zuvAttestationVerifyEnclaveReport(qeReport, collateral().qeIdentity.c_str()); });
}

void verifyQuote(benchmark::State& state)
{
    const auto& quote = collateral().quote;
    // This call takes the PCK certificate alone, not its chain, and gets no trusted root, issuer
    // chain or check date. Work that needs those inputs is timed by the benches above, so this
    // figure is only one part of a full verification.
    const std::string& pckCertificate = collateral().pki.pck.pem;
    runEntryPoint(state, [&] {
        return zuvAttestationVerifyQuote(quote.data(), static_cast<uint32_t>(quote.size()), pckCertificate.c_str(),
                                         collateral().pckCrl.c_str(), collateral().tcbInfo.c_str(),
                                         collateral().qeIdentity.c_str());
    });
}

// The shared prefix lets a benchmark filter select this group. The summary line reads none of
// these names, so the results appear only in the console table.
BENCHMARK(getCertificationDataSize)->Name("EntryPoint/GetQECertificationDataSize")->Unit(benchmark::kMicrosecond);
BENCHMARK(getCertificationData)->Name("EntryPoint/GetQECertificationData")->Unit(benchmark::kMicrosecond);
BENCHMARK(verifyPckCrl)->Name("EntryPoint/VerifyPCKRevocationList")->Unit(benchmark::kMicrosecond);
BENCHMARK(verifyPckCertificate)->Name("EntryPoint/VerifyPCKCertificate")->Unit(benchmark::kMicrosecond);
BENCHMARK(verifyTcbInfo)->Name("EntryPoint/VerifyTCBInfo")->Unit(benchmark::kMicrosecond);
BENCHMARK(verifyEnclaveIdentity)->Name("EntryPoint/VerifyEnclaveIdentity")->Unit(benchmark::kMicrosecond);
BENCHMARK(verifyEnclaveReport)->Name("EntryPoint/VerifyEnclaveReport")->Unit(benchmark::kMicrosecond);
BENCHMARK(verifyQuote)->Name("EntryPoint/VerifyQuote")->Unit(benchmark::kMicrosecond);

} // namespace
