// The floor: one ECDSA P-256 / SHA-256 verification of a signature over a 384-byte message, through
// the library's primitive and through a direct OpenSSL call with a key and signature made beforehand.
#include "BenchSummary.h"
#include "attestationlibrary/verifiers/SignaturePrimitives.h"
#include "testpki/KeyPair.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <sched.h>

#include <algorithm>
#include <thread>

namespace {

using movra::zuv::testpki::Bytes;
using movra::zuv::testpki::KeyPair;

constexpr size_t MESSAGE_SIZE = 384;

struct SignedMessage {
    KeyPair key = KeyPair::generate();
    Bytes message;
    Bytes rawSignature;
    Bytes derSignature;
    SignedMessage() : message(MESSAGE_SIZE)
    {
        for (size_t i = 0; i < message.size(); ++i) {
            message[i] = static_cast<uint8_t>(i * 7 + 3);
        }
        rawSignature = key.signRaw(message);
        derSignature = key.signDer(message);
    }
};

const SignedMessage& signedMessage()
{
    static const SignedMessage signedMessage;
    return signedMessage;
}

// The primitive as the verifiers use it: public key from raw X || Y, then r || s over the data.
void primitive(benchmark::State& state)
{
    const SignedMessage& input = signedMessage();
    const auto key = movra::zuv::kivo::publicKeyFromRaw(input.key.publicKeyRaw());
    if (!key) {
        state.SkipWithError("no key");
        return;
    }
    for (auto _ : state) {
        const bool verified = movra::zuv::kivo::verifyRawSignature(input.rawSignature, input.message, key->get());
        if (!verified) {
            state.SkipWithError("signature not verified");
            return;
        }
    }
}

// One direct verification of the message's DER signature with the key and algorithm given.
bool verifyDirectly(const EVP_MD* sha256, EVP_PKEY* key)
{
    const SignedMessage& input = signedMessage();
    const movra::zuv::openssl::EvpMdCtxPtr context(EVP_MD_CTX_new());
    return context && EVP_DigestVerifyInit(context.get(), nullptr, sha256, nullptr, key) == 1 &&
           EVP_DigestVerify(context.get(), input.derSignature.data(), input.derSignature.size(), input.message.data(),
                            input.message.size()) == 1;
}

} // namespace

namespace movra::zuv::bench {

bool runFloorVerifications(int count)
{
    static const movra::zuv::openssl::EvpMdPtr sha256(EVP_MD_fetch(nullptr, "SHA256", nullptr));
    static const auto key = movra::zuv::kivo::publicKeyFromRaw(signedMessage().key.publicKeyRaw());
    if (!key || !sha256) {
        return false;
    }
    for (int i = 0; i < count; ++i) {
        if (!verifyDirectly(sha256.get(), key->get())) {
            return false;
        }
    }
    return true;
}

void threadCounts(benchmark::internal::Benchmark* benchmark)
{
    // The cores this process may run on (taskset narrows them), not every core of the machine.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    const int cores = sched_getaffinity(0, sizeof(allowed), &allowed) == 0
                          ? std::max(1, CPU_COUNT(&allowed))
                          : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    for (const int count : {1, 2, 4}) {
        if (count < cores) {
            benchmark->Threads(count);
        }
    }
    benchmark->Threads(cores);
}

} // namespace movra::zuv::bench

namespace {

// One EVP_DigestVerify call with the algorithm fetched and the public key built once, over a DER
// signature.
void openSslDirect(benchmark::State& state)
{
    const SignedMessage& input = signedMessage();
    const movra::zuv::openssl::EvpMdPtr sha256(EVP_MD_fetch(nullptr, "SHA256", nullptr));
    const auto key = movra::zuv::kivo::publicKeyFromRaw(input.key.publicKeyRaw());
    if (!key || !sha256) {
        state.SkipWithError("no key or algorithm");
        return;
    }
    for (auto _ : state) {
        if (!verifyDirectly(sha256.get(), key->get())) {
            state.SkipWithError("signature not verified");
            return;
        }
    }
}

// The machine's own scaling for this work: every thread verifies in a loop with a library context,
// key and algorithm of its own, so that the threads share nothing but the cores and caches. The
// verify call's throughput on N threads is read against this.
void independentLoops(benchmark::State& state)
{
    const SignedMessage& input = signedMessage();
    const movra::zuv::openssl::LibraryContextPtr context(OSSL_LIB_CTX_new());
    OSSL_LIB_CTX* const previous = context ? OSSL_LIB_CTX_set0_default(context.get()) : nullptr;
    {
        const movra::zuv::openssl::EvpMdPtr sha256(EVP_MD_fetch(context.get(), "SHA256", nullptr));
        const auto key = movra::zuv::kivo::publicKeyFromRaw(input.key.publicKeyRaw());
        if (!context || !key || !sha256) {
            state.SkipWithError("no context, key or algorithm");
        } else {
            for (auto _ : state) {
                if (!verifyDirectly(sha256.get(), key->get())) {
                    state.SkipWithError("signature not verified");
                    break;
                }
            }
        }
    }
    if (previous != nullptr) {
        OSSL_LIB_CTX_set0_default(previous);
    }
}

BENCHMARK(openSslDirect)->Name(movra::zuv::bench::FLOOR_DIRECT)->Unit(benchmark::kMicrosecond);
BENCHMARK(independentLoops)
    ->Name(movra::zuv::bench::FLOOR_THREADS)
    ->Apply(movra::zuv::bench::threadCounts)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(primitive)->Name(movra::zuv::bench::FLOOR_PRIMITIVE)->Unit(benchmark::kMicrosecond);

} // namespace
