/*
 * Fetches one URL into memory through libcurl, with a size limit, timeouts, an overall deadline
 * and a cancel flag. get is the retry loop around getOnce, which makes a single request and sorts
 * its result into a body or a DownloadFailure; isTransient then decides whether another try is
 * worthwhile. Messages pass through shownUrl, so credentials in the URL are not repeated in the
 * address they show. All requests of a Downloader share one easy handle, which libcurl allows only
 * one thread to use at a time.
 */
#include "appraisal/collateral/Download.h"

#include <curl/curl.h>

#include <algorithm>
#include <thread>

namespace movra::zuv::collateral {

namespace {

using SteadyClock = std::chrono::steady_clock;

struct EasyFree {
    void operator()(CURL* curl) const noexcept { curl_easy_cleanup(curl); }
};
using EasyPtr = std::unique_ptr<CURL, EasyFree>;

struct Body {
    std::string text;
    size_t limit = 0;
    bool overLimit = false;
};

size_t appendToBody(char* data, size_t size, size_t count, void* context)
{
    auto* body = static_cast<Body*>(context);
    const size_t bytes = size * count;
    // Tested before appending, so the text never grows past the limit; a body of exactly limit
    // bytes still passes. The flag is needed because libcurl reports the refused write only as a
    // general write error.
    if (body->text.size() + bytes > body->limit) {
        body->overLimit = true;
        return 0; // makes libcurl stop the transfer
    }
    body->text.append(data, bytes);
    return bytes;
}

// libcurl's progress callback: a non-zero answer stops the transfer.
int stopWhenCancelled(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const auto* cancelled = static_cast<const std::atomic<bool>*>(context);
    return cancelled->load() ? 1 : 0;
}

DownloadFailureKind kindOf(CURLcode code, const Body& body, bool cancelled) noexcept
{
    // Our own reasons come before the code: a transfer stopped by appendToBody would otherwise
    // fall to Other. A body over the limit wins even if the cancel flag is set as well.
    if (body.overLimit || code == CURLE_FILESIZE_EXCEEDED) {
        return DownloadFailureKind::TooLarge;
    }
    if (cancelled || code == CURLE_ABORTED_BY_CALLBACK) {
        return DownloadFailureKind::Cancelled;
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
    case DownloadFailureKind::Cancelled:
        return "stopped";
    default:
        break;
    }
    // libcurl does not fill the error buffer for every failure, so an empty one falls back to the
    // general text for the code.
    return std::string(detail[0] != '\0' ? detail : curl_easy_strerror(code));
}

DownloadFailure failure(DownloadFailureKind kind, const std::string& url, std::string detail)
{
    return DownloadFailure{kind, shownUrl(url) + ": " + detail, detail};
}

} // namespace

std::string shownUrl(std::string_view url)
{
    const size_t scheme = url.find("://");
    const size_t authorityStart = scheme == std::string_view::npos ? 0 : scheme + 3;
    const size_t authorityEnd = std::min(url.find_first_of("/?#", authorityStart), url.size());
    const size_t at = url.substr(authorityStart, authorityEnd - authorityStart).rfind('@');
    if (at == std::string_view::npos) {
        return std::string(url);
    }
    return std::string(url.substr(0, authorityStart)) + "***" + std::string(url.substr(authorityStart + at));
}

struct Downloader::Handle {
    EasyPtr curl;
};

bool isTransient(DownloadFailureKind kind) noexcept
{
    // ServerError comes from an HTTP status of 500 or more, the others from the transfer itself. A
    // 4xx answer, an oversized body and a cancel are final, as is Other.
    return kind == DownloadFailureKind::ServerError || kind == DownloadFailureKind::Timeout ||
           kind == DownloadFailureKind::ConnectFailed || kind == DownloadFailureKind::Truncated;
}

Downloader::Downloader(DownloadSettings settings) : settings_(std::move(settings)), handle_(std::make_unique<Handle>())
{
    // A function-local static runs once for the whole process, even when several threads construct
    // downloaders. If it or curl_easy_init fails, the handle stays null and getOnce reports that
    // on each call.
    static const CURLcode initialised = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (initialised == CURLE_OK) {
        handle_->curl.reset(curl_easy_init());
    }
}

// Defined here, where Handle is complete, as the unique_ptr needs in order to delete it.
Downloader::~Downloader() = default;

std::variant<std::string, DownloadFailure> Downloader::get(const std::string& url)
{
    std::chrono::milliseconds pause = settings_.firstPause;
    for (int attempt = 0;; ++attempt) {
        auto outcome = getOnce(url);
        auto* failed = std::get_if<DownloadFailure>(&outcome);
        // Counts the coming pause too: there is no use in sleeping if the deadline will have
        // passed on waking.
        const bool pastDeadline = settings_.deadline && SteadyClock::now() + pause >= *settings_.deadline;
        // retries counts the tries after the first: with 2, attempts 0, 1 and 2 run, and a last
        // failure says "after 3 tries". The pause doubles each time, for example 500 ms and then
        // 1000 ms.
        if (failed == nullptr || !isTransient(failed->kind) || attempt >= settings_.retries || pastDeadline) {
            if (failed != nullptr && attempt > 0) {
                const std::string tries = " after " + std::to_string(attempt + 1) + " tries";
                failed->message += tries;
                failed->detail += tries;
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
        return failure(DownloadFailureKind::Other, url, "libcurl cannot be started");
    }
    if (settings_.cancelled != nullptr && settings_.cancelled->load()) {
        return failure(DownloadFailureKind::Cancelled, url, "stopped");
    }
    long timeoutMs = settings_.timeoutSeconds * 1000;
    if (settings_.deadline) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(*settings_.deadline - SteadyClock::now()).count();
        if (left <= 0) {
            return failure(DownloadFailureKind::Timeout, url, "timed out (the time for the fetch is up)");
        }
        // Each try gets the smaller of its own timeout and what is left: with 30 s allowed and 12
        // s to the deadline, it gets 12 s.
        timeoutMs = std::min(timeoutMs, static_cast<long>(left));
    }
    // Drops the options of the previous request, whose body and error buffer were locals that are
    // gone by now. Open connections survive a reset and can be reused.
    curl_easy_reset(curl);
    Body body;
    body.limit = settings_.maxItemBytes;
    char detail[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // Other schemes that libcurl may support, such as file, are refused.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // Keeps libcurl from using signals for timeouts, which does not suit a program with several
    // threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, std::min(settings_.connectTimeoutSeconds * 1000, timeoutMs));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeoutMs);
    // Lets libcurl stop early when the server announces too large a size; appendToBody covers a
    // body whose size was not announced.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(settings_.maxItemBytes));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, appendToBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, detail);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, settings_.userAgent.c_str());
    if (settings_.cancelled != nullptr) {
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, stopWhenCancelled);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, settings_.cancelled);
        // The progress callback runs only when this is switched off, so without it a cancel would
        // go unnoticed during a transfer.
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    }
    if (!settings_.caCertFile.empty()) {
        curl_easy_setopt(curl, CURLOPT_CAINFO, settings_.caCertFile.c_str());
    }
    const CURLcode code = curl_easy_perform(curl);
    if (code != CURLE_OK) {
        const bool cancelled = settings_.cancelled != nullptr && settings_.cancelled->load();
        const DownloadFailureKind kind = kindOf(code, body, cancelled);
        return failure(kind, url, describe(kind, code, detail, settings_.maxItemBytes));
    }
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 400 && status < 500) {
        return failure(DownloadFailureKind::ClientError, url, "HTTP " + std::to_string(status));
    }
    if (status >= 500) {
        return failure(DownloadFailureKind::ServerError, url, "HTTP " + std::to_string(status));
    }
    // Redirects end here, since libcurl does not follow them unless told to: a 302 is reported as
    // unexpected and is not retried.
    if (status < 200 || status >= 300) {
        return failure(DownloadFailureKind::Other, url, "unexpected HTTP " + std::to_string(status));
    }
    return std::move(body.text);
}

} // namespace movra::zuv::collateral
