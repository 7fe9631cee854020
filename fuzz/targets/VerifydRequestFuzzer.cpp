// zuv-verifyd's request readers and its handler's decision, without sockets: the strict base64
// decoder, the JSON and raw request body readers, and handleRequest on a request made of any
// method, path, content type, Accept header and body, against the build's enclave image and a
// store holding the sample set's collateral.
//
// Input: a mode byte and the data. Mode modulo 3:
//   0  decodeBase64(data): what it accepts is canonical, so encoding the bytes again gives the data
//   1  parseJsonRequest(data) and parseRawQuoteRequest(data): an accepted body has a quote, and a
//      nonce of 2 to 128 hex digits when it has one
//   2  handleRequest: the data is METHOD \n TARGET \n CONTENT-TYPE \n ACCEPT \n BODY (missing parts
//      empty); the answer has a status a client's request may get (never 500, nor 503 from a
//      healthy store and enclave), a JSON body with "error" for every status but 200, and Allow on
//      a 405
// Mode bit 2 (mode 2 only) gives the service a signing key, so that signed results are made too.
#include "FuzzSupport.h"
#include "SampleFiles.h"

#include "Base64.h"
#include "RequestHandler.h"
#include "VerifyRequest.h"
#include "appraisal/collateral/StoreLayout.h"

#include <openssl/evp.h>

#include <rapidjson/document.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

namespace {

namespace fs = std::filesystem;
namespace verifyd = movra::zuv::verifyd;
namespace collateral = movra::zuv::collateral;
namespace appraisal = movra::zuv::appraisal;

constexpr collateral::Fmspc SAMPLE_FMSPC = {0x00, 0x90, 0x6E, 0xA1, 0x00, 0x00};

// A store folder laid out as the store lays out its units, with the sample set's files; removed
// when the fuzzer exits.
class SampleStore {
public:
    SampleStore()
    {
        std::string pattern = (fs::temp_directory_path() / "zuv-fuzz-store-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        folder_ = pattern;
        for (const collateral::UnitId& unit :
             collateral::unitsForPlatform(SAMPLE_FMSPC, collateral::CaType::Platform)) {
            const fs::path unitFolder = folder_ / collateral::unitFolder(unit);
            fs::create_directories(unitFolder);
            for (const collateral::UnitFile& file : collateral::unitFiles(unit.kind)) {
                fs::copy_file(fs::path(ZUV_SAMPLE_DIR) / "collateral" /
                                  movra::zuv::fuzz::SAMPLE_COLLATERAL_FILES.at(file.item),
                              unitFolder / file.name);
            }
        }
    }
    SampleStore(const SampleStore&) = delete;
    SampleStore& operator=(const SampleStore&) = delete;
    ~SampleStore()
    {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    const fs::path& folder() const { return folder_; }

private:
    fs::path folder_;
};

verifyd::ServiceContext makeContext(const fs::path& store)
{
    auto verifier = appraisal::Verifier::open(ZUV_VERIFICATION_ENCLAVE_PATH);
    if (!verifier.ok()) {
        std::abort();
    }
    return verifyd::ServiceContext{.verifier = std::move(verifier).value(),
                                   .policy = appraisal::AppraisalPolicy{},
                                   .published{},
                                   .resultLifetimeSeconds = 300,
                                   .earProfile = appraisal::EarProfile::Current,
                                   .namedPolicies{},
                                   .sessions = std::make_unique<verifyd::MemorySessionStore>(64),
                                   .sessionLifetimeSeconds = 60,
                                   .maxInFlight = 64,
                                   .storeCache = collateral::CollateralCache(store),
                                   .platformCache = verifyd::PlatformCache(4096),
                                   .metrics{},
                                   .statusCounts{},
                                   .draining{false},
                                   .fetcher{}};
}

// One service for every input (one enclave, as zuv-verifyd has), with or without the signing key.
verifyd::ServiceContext& context(bool signs)
{
    static const SampleStore store;
    static verifyd::ServiceContext service = makeContext(store.folder());
    static const std::shared_ptr<const appraisal::EarSigningKey> key =
        appraisal::EarSigningKey::read(movra::zuv::fuzz::readSampleFile(ZUV_SAMPLE_DIR "/keys", "root_ca.key.pem"))
            .value();
    service.published.signingKey = signs ? key : nullptr;
    return service;
}

std::string encodeBase64(const std::vector<uint8_t>& bytes)
{
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int written =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes.data(), static_cast<int>(bytes.size()));
    text.resize(static_cast<size_t>(written));
    return text;
}

void checkBase64(std::string_view text)
{
    const auto bytes = verifyd::decodeBase64(text);
    if (bytes && encodeBase64(*bytes) != text) {
        std::abort();
    }
}

void checkBodyReaders(std::string_view body)
{
    const auto parsed = verifyd::parseJsonRequest(body);
    if (const auto* request = std::get_if<verifyd::VerifyRequest>(&parsed)) {
        if (request->quote.empty()) {
            std::abort();
        }
        if (request->nonce) {
            const std::string& nonce = *request->nonce;
            const bool hex = std::all_of(nonce.begin(), nonce.end(),
                                         [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
            if (nonce.size() < 2 || nonce.size() > verifyd::MAX_NONCE_HEX_DIGITS || nonce.size() % 2 != 0 || !hex) {
                std::abort();
            }
        }
    }
    const auto raw = verifyd::parseRawQuoteRequest(body);
    if (std::holds_alternative<verifyd::VerifyRequest>(raw) == body.empty()) {
        std::abort();
    }
}

// The next part up to a newline; the rest of the text after it.
std::string_view nextPart(std::string_view& text)
{
    const size_t end = text.find('\n');
    const std::string_view part = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    return part;
}

constexpr unsigned CLIENT_STATUSES[] = {200, 400, 404, 405, 406, 415, 422};

void checkHandler(std::string_view text, bool signs)
{
    verifyd::ServiceRequest request;
    request.method = nextPart(text);
    request.target = nextPart(text);
    request.contentType = nextPart(text);
    request.accept = nextPart(text);
    request.body = text;
    const verifyd::ServiceResponse response = verifyd::handleRequest(context(signs), request);
    if (std::find(std::begin(CLIENT_STATUSES), std::end(CLIENT_STATUSES), response.status) ==
        std::end(CLIENT_STATUSES)) {
        std::abort();
    }
    if (response.endpoint.empty() || (response.status == 405) == response.allow.empty()) {
        std::abort();
    }
    if (response.contentType == "application/json") {
        rapidjson::Document body;
        body.Parse(response.body.data(), response.body.size());
        if (body.HasParseError() || !body.IsObject()) {
            std::abort();
        }
        const bool hasError = body.HasMember("error") && body["error"].IsString();
        if ((response.status != 200) != hasError) {
            std::abort();
        }
    } else if (response.status != 200) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto [mode, rest] = movra::zuv::fuzz::splitMode(data, size);
    const std::string text = movra::zuv::fuzz::textOf(rest);
    switch (mode % 3) {
    case 0:
        checkBase64(text);
        break;
    case 1:
        checkBodyReaders(text);
        break;
    default:
        checkHandler(text, (mode & 4) != 0);
        break;
    }
    return 0;
}
