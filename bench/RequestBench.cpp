// A verification service's work for one request, in process: the appraisal (the verify call through
// the host interface, the decision) and its result JSON, or the appraisal and its signed EAR, side
// by side in one loop, with the EAR alone signed by a key read once and by a key read from its PEM
// text each time, so that the signature's share is measured at the same moments as the request.
#include "BenchInputs.h"
#include "BenchSummary.h"
#include "testpki/KeyPair.h"
#include "zuv/appraisal/Ear.hpp"
#include "zuv/appraisal/Verifier.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace {

using namespace movra::zuv;
using namespace movra::zuv::bench;

// What every request of the runs shares: its own load of the image (with the verify cache), the
// standard set's collateral as texts, a signing key as PEM and read once.
struct RequestInputs {
    std::optional<appraisal::Verifier> verifier;
    appraisal::CollateralSource source = appraisal::CollateralSource::texts({});
    appraisal::AppraisalPolicy policy;
    std::string signingKeyPem;
    std::shared_ptr<const appraisal::EarSigningKey> signingKey;
};

const RequestInputs* requestInputs()
{
    static const std::unique_ptr<RequestInputs> inputs = []() -> std::unique_ptr<RequestInputs> {
        auto made = std::make_unique<RequestInputs>();
        auto verifier = appraisal::Verifier::open(ZUV_VERIFICATION_ENCLAVE_PATH);
        if (!verifier.ok()) {
            return nullptr;
        }
        made->verifier.emplace(std::move(verifier).value());
        host::Collateral texts;
        const auto items = host::collateralItems(texts);
        for (size_t i = 0; i < items.size(); ++i) {
            *items[i] = standardSet().texts.items[i];
        }
        made->source = appraisal::CollateralSource::texts(std::move(texts));
        made->signingKeyPem = testpki::KeyPair::generate().privateKeyPem();
        auto key = appraisal::EarSigningKey::read(made->signingKeyPem);
        if (!key.ok()) {
            return nullptr;
        }
        made->signingKey = std::move(key).value();
        return made;
    }();
    return inputs.get();
}

std::optional<appraisal::Appraisal> appraise(const RequestInputs& inputs)
{
    appraisal::AppraisalOptions options;
    options.checkDate = testpki::DEFAULT_CHECK_TIME;
    auto appraised = inputs.verifier->appraise(standardSet().collateral.quote, inputs.source, inputs.policy, options);
    if (!appraised.ok() || !appraised.value().decision.accepted) {
        return std::nullopt;
    }
    return std::move(appraised).value();
}

appraisal::EarOptions earOptions(const RequestInputs& inputs)
{
    appraisal::EarOptions options;
    options.signingKeyPem = inputs.signingKeyPem;
    options.issuedAt = testpki::DEFAULT_CHECK_TIME;
    return options;
}

// Each iteration: a request answered as JSON, the same request answered as a signed EAR, the EAR
// alone with the key read once, and the EAR alone reading the key from its PEM text; each timed.
void requestAgainstEar(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    const RequestInputs* inputs = requestInputs();
    if (inputs == nullptr) {
        state.SkipWithError("the image or the signing key could not be read");
        return;
    }
    const appraisal::EarOptions ear = earOptions(*inputs);
    Clock::duration jsonTime{};
    Clock::duration earRequestTime{};
    Clock::duration signTime{};
    Clock::duration signReadingKeyTime{};
    for (auto _ : state) {
        const auto start = Clock::now();
        const auto forJson = appraise(*inputs);
        const auto json = forJson ? appraisal::buildResultJson(*forJson) : host::Result<std::string>(std::string());
        const auto afterJson = Clock::now();
        const auto forEar = appraise(*inputs);
        const auto token =
            forEar ? appraisal::buildEar(*forEar, *inputs->signingKey, ear) : host::Result<std::string>(std::string());
        const auto afterEar = Clock::now();
        const auto alone = appraisal::buildEar(*forEar, *inputs->signingKey, ear);
        const auto afterSign = Clock::now();
        const auto readingKey = appraisal::buildEar(*forEar, ear);
        const auto end = Clock::now();
        if (!forJson || !forEar || !json.ok() || !token.ok() || !alone.ok() || !readingKey.ok()) {
            state.SkipWithError("a request was not appraised as accepted, or its answer not made");
            return;
        }
        benchmark::DoNotOptimize(json.value().data());
        jsonTime += afterJson - start;
        earRequestTime += afterEar - afterJson;
        signTime += afterSign - afterEar;
        signReadingKeyTime += end - afterSign;
    }
    const double iterations = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    const auto microseconds = [&](Clock::duration total) {
        return std::chrono::duration<double, std::micro>(total).count() / iterations;
    };
    state.counters[REQUEST_JSON_MICROSECONDS] = microseconds(jsonTime);
    state.counters[REQUEST_EAR_MICROSECONDS] = microseconds(earRequestTime);
    state.counters[EAR_MICROSECONDS] = microseconds(signTime);
    state.counters[EAR_READING_KEY_MICROSECONDS] = microseconds(signReadingKeyTime);
}

// A request answered as JSON, or as a signed EAR, from 1, 2, 4 and all the threads at once: the
// service's work without its HTTP, at the service's thread counts.
template <bool Signed>
void request(benchmark::State& state)
{
    const RequestInputs* inputs = requestInputs();
    if (inputs == nullptr) {
        state.SkipWithError("the image or the signing key could not be read");
        return;
    }
    const appraisal::EarOptions ear = earOptions(*inputs);
    for (auto _ : state) {
        const auto appraised = appraise(*inputs);
        const auto answer =
            !appraised ? host::Result<std::string>(host::Error{host::ErrorKind::InvalidArgument, 0, "not accepted"})
            : Signed   ? appraisal::buildEar(*appraised, *inputs->signingKey, ear)
                       : appraisal::buildResultJson(*appraised);
        if (!answer.ok()) {
            state.SkipWithError("a request was not appraised as accepted, or its answer not made");
            return;
        }
        benchmark::DoNotOptimize(answer.value().data());
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(requestAgainstEar)->Name(REQUEST_AGAINST_EAR)->Unit(benchmark::kMicrosecond);
BENCHMARK(request<false>)
    ->Name("RequestThreads/Json")
    ->Apply(threadCounts)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(request<true>)->Name("RequestThreads/Ear")->Apply(threadCounts)->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace
