// Fetching collateral items over HTTP or HTTPS with libcurl: bounded in time and size, transient
// failures tried again with a growing pause, client errors not.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace movra::zuv::collateral {

struct DownloadSettings {
    long connectTimeoutSeconds = 10;
    long timeoutSeconds = 60;                  // the whole transfer of one item
    size_t maxItemBytes = 16u * 1024u * 1024u; // a larger body is refused
    int retries = 3;                           // further tries after a transient failure
    std::chrono::milliseconds firstPause{500}; // before the first retry; doubled for each further one
    std::string caCertFile;                    // when set, the only CAs trusted for HTTPS
    std::string userAgent = "zuv-collateral";
    // When set, no transfer, retry or pause goes on past it: what remains fails as Timeout.
    std::optional<std::chrono::steady_clock::time_point> deadline;
    // When set and true, the transfer under way stops and no other begins (failing as Cancelled).
    const std::atomic<bool>* cancelled = nullptr;
};

enum class DownloadFailureKind {
    ClientError,   // a 4xx answer (not tried again)
    ServerError,   // a 5xx answer
    Timeout,       // no connection or no complete body within the timeouts
    ConnectFailed, // connection refused, host unreachable, name not resolved
    Truncated,     // the body ended before its announced length
    TooLarge,      // the body is larger than maxItemBytes
    Cancelled,     // DownloadSettings::cancelled was set
    Other,         // anything else libcurl reports (TLS, protocol, ...)
};

struct DownloadFailure {
    DownloadFailureKind kind = DownloadFailureKind::Other;
    std::string message; // names the URL and what went wrong
    std::string detail;  // what went wrong, without the URL
};

// True for the failures worth another try.
bool isTransient(DownloadFailureKind kind) noexcept;

// The URL as messages and logs show it: credentials in it (`user:password@` before the host) are
// shown as `***@`, so that a password given in a URL never reaches a log.
std::string shownUrl(std::string_view url);

class Downloader {
public:
    explicit Downloader(DownloadSettings settings);
    Downloader(const Downloader&) = delete;
    Downloader& operator=(const Downloader&) = delete;
    ~Downloader();

    // The body of a 2xx answer for url, after the retries its failures allow.
    std::variant<std::string, DownloadFailure> get(const std::string& url);

private:
    std::variant<std::string, DownloadFailure> getOnce(const std::string& url);

    struct Handle;
    DownloadSettings settings_;
    std::unique_ptr<Handle> handle_;
};

} // namespace movra::zuv::collateral
