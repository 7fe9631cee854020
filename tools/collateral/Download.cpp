/*
 * Downloads one URL at a time into memory through a single libcurl easy handle, which the
 * Downloader owns and reuses. get repeats getOnce while the failure is transient and tries remain.
 * getOnce sets the options, runs the transfer and sorts the result, first by libcurl code and then
 * by HTTP status. appendToBody enforces the size limit during the transfer and leaves a flag that
 * kindOf reads afterwards. Because the handle is shared between calls, a Downloader must not be
 * used by two threads at once.
 */
#include "Download.h"

#include <curl/curl.h>

#include <thread>

namespace movra::zuv::tools::collateral {

namespace {

struct EasyFree {
    void operator()(CURL* curl) const noexcept { curl_easy_cleanup(curl); }
};
using EasyPtr = std::unique_ptr<CURL, EasyFree>;

struct Body {
    std::string text;
    size_t limit = 0;
    bool overLimit = false;
};

// The signature is fixed by libcurl, which calls this once per received chunk; any result other
// than the chunk's size aborts the transfer.
size_t appendToBody(char* data, size_t size, size_t count, void* context)
{
    auto* body = static_cast<Body*>(context);
    const size_t bytes = size * count;
    // A chunk that would cross the limit is dropped whole: with a limit of 10 and 8 bytes held, 3
    // more are refused and 2 are accepted.
    if (body->text.size() + bytes > body->limit) {
        body->overLimit = true;
        return 0; // makes libcurl stop the transfer
    }
    body->text.append(data, bytes);
    return bytes;
}

DownloadFailureKind kindOf(CURLcode code, const Body& body) noexcept
{
    // Tested before the code, because a stop from appendToBody arrives as a write error and would
    // otherwise be classed as Other.
    if (body.overLimit || code == CURLE_FILESIZE_EXCEEDED) {
        return DownloadFailureKind::TooLarge;
    }
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
        return DownloadFailureKind::Timeout;
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return DownloadFailureKind::ConnectFailed;
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
        return DownloadFailureKind::Truncated;
    default:
        return DownloadFailureKind::Other;
    }
}

std::string describe(DownloadFailureKind kind, CURLcode code, const char* detail, size_t limit)
{
    switch (kind) {
    case DownloadFailureKind::TooLarge:
        return "the body is larger than the " + std::to_string(limit) + "-byte limit for one item";
    case DownloadFailureKind::Timeout:
        return std::string("timed out (") + detail + ")";
    case DownloadFailureKind::ConnectFailed:
        return std::string("cannot connect (") + detail + ")";
    case DownloadFailureKind::Truncated:
        return std::string("the body was cut short (") + detail + ")";
    default:
        break;
    }
    // libcurl can leave the error buffer empty; the general text for the code then stands in.
    return std::string(detail[0] != '\0' ? detail : curl_easy_strerror(code));
}

} // namespace

// Defined here so that the header does not need curl.h.
struct Downloader::Handle {
    EasyPtr curl;
};

bool isTransient(DownloadFailureKind kind) noexcept
{
    return kind == DownloadFailureKind::ServerError || kind == DownloadFailureKind::Timeout ||
           kind == DownloadFailureKind::ConnectFailed || kind == DownloadFailureKind::Truncated;
}

Downloader::Downloader(DownloadSettings settings) : settings_(std::move(settings)), handle_(std::make_unique<Handle>())
{
    // The local static runs the global set-up once per process, however many Downloaders are made.
    // If it fails, the handle stays null and getOnce reports that instead of the constructor
    // throwing.
    static const CURLcode initialised = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (initialised == CURLE_OK) {
        handle_->curl.reset(curl_easy_init());
    }
}

// Has to be defined where Handle is complete, since unique_ptr deletes it here.
Downloader::~Downloader() = default;

std::variant<std::string, DownloadFailure> Downloader::get(const std::string& url)
{
    std::chrono::milliseconds pause = settings_.firstPause;
    // attempt counts from 0, so 3 retries allow four calls in all; with a first pause of 500 ms
    // the waits are 500, 1000 and 2000 ms.
    for (int attempt = 0;; ++attempt) {
        auto outcome = getOnce(url);
        const auto* failure = std::get_if<DownloadFailure>(&outcome);
        if (failure == nullptr || !isTransient(failure->kind) || attempt >= settings_.retries) {
            if (failure != nullptr && attempt > 0) {
                std::get<DownloadFailure>(outcome).message += " after " + std::to_string(attempt + 1) + " tries";
            }
            return outcome;
        }
        std::this_thread::sleep_for(pause);
        pause *= 2;
    }
}

std::variant<std::string, DownloadFailure> Downloader::getOnce(const std::string& url)
{
    CURL* curl = handle_->curl.get();
    if (curl == nullptr) {
        return DownloadFailure{DownloadFailureKind::Other, url + ": libcurl cannot be started"};
    }
    // Clears the options of the previous call, whose body and detail pointers no longer point to
    // live objects, but keeps open connections for reuse.
    curl_easy_reset(curl);
    Body body;
    body.limit = settings_.maxItemBytes;
    char detail[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // Keeps libcurl from using signals for timeouts, which matters in a program with threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, settings_.connectTimeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, settings_.timeoutSeconds);
    // Ends a transfer early when the announced length is too large; appendToBody covers bodies
    // whose length is not announced.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(settings_.maxItemBytes));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, appendToBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, detail);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "zuv-collateral");
    if (!settings_.caCertFile.empty()) {
        curl_easy_setopt(curl, CURLOPT_CAINFO, settings_.caCertFile.c_str());
    }
    const CURLcode code = curl_easy_perform(curl);
    if (code != CURLE_OK) {
        const DownloadFailureKind kind = kindOf(code, body);
        return DownloadFailure{kind, url + ": " + describe(kind, code, detail, settings_.maxItemBytes)};
    }
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    // libcurl counts a 4xx or 5xx answer as a completed transfer, so the status needs its own
    // check. Redirects are not followed, so a 3xx answer ends as Other and is not retried.
    if (status >= 400 && status < 500) {
        return DownloadFailure{DownloadFailureKind::ClientError, url + ": HTTP " + std::to_string(status)};
    }
    if (status >= 500) {
        return DownloadFailure{DownloadFailureKind::ServerError, url + ": HTTP " + std::to_string(status)};
    }
    if (status < 200 || status >= 300) {
        return DownloadFailure{DownloadFailureKind::Other, url + ": unexpected HTTP " + std::to_string(status)};
    }
    return std::move(body.text);
}

} // namespace movra::zuv::tools::collateral
