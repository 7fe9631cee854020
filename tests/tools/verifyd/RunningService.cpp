/*
 * Runs the verification service inside the test process and talks to it over loopback sockets. The
 * RunningService constructor starts serve() on its own thread with a log that ends up in a
 * SharedText, then blocks until the listening line there gives the port, which a Connection needs
 * to send requests and read answers. The log text crosses threads under SharedText's mutex, and
 * the exit status is read once the thread is joined. Stopping has a fixed order: the caller's
 * hook, SIGTERM to this same process, then the join.
 */
#include "RunningService.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <regex>

namespace movra::zuv::verifyd::servicetest {

std::optional<unsigned> SharedText::waitForPort()
{
    std::unique_lock lock(mutex_);
    std::smatch match;
    const std::regex listening("\"url\":\"http://127\\.0\\.0\\.1:(\\d+)\"");
    // match holds iterators into text_, so the port is copied out while the lock is still held:
    // the writer's next append could move the text. The closing quote in the pattern keeps a
    // half-written number, such as the 80 of 8080, from matching.
    if (!written_.wait_for(lock, WAIT, [&] { return std::regex_search(text_, match, listening); })) {
        return std::nullopt;
    }
    return static_cast<unsigned>(std::stoul(match[1].str()));
}

std::string SharedText::text()
{
    std::lock_guard lock(mutex_);
    return text_;
}

// This buffer sets no put area, so a single character comes straight here and the waiting thread
// can see it without a flush.
SharedText::int_type SharedText::overflow(int_type c)
{
    if (c != traits_type::eof()) {
        const char one = traits_type::to_char_type(c);
        xsputn(&one, 1);
    }
    return traits_type::not_eof(c);
}

std::streamsize SharedText::xsputn(const char* s, std::streamsize n)
{
    {
        std::lock_guard lock(mutex_);
        text_.append(s, static_cast<size_t>(n));
    }
    written_.notify_all();
    return n;
}

const char* nameOf(Ending ending)
{
    switch (ending) {
    case Ending::Closed:
        return "closed";
    case Ending::Reset:
        return "reset";
    case Ending::Timeout:
        return "timeout";
    case Ending::OtherError:
        break;
    }
    return "other error";
}

Connection::Connection(unsigned port) : fd_(::socket(AF_INET, SOCK_STREAM, 0))
{
    const timeval bound{std::chrono::duration_cast<std::chrono::seconds>(WAIT).count(), 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

Connection::~Connection()
{
    ::close(fd_);
}

bool Connection::send(std::string_view request)
{
    size_t sent = 0;
    while (connected_ && sent < request.size()) {
        // Sending to a peer that has closed would raise SIGPIPE and end the whole test process;
        // with MSG_NOSIGNAL it is an error return instead.
        const ssize_t n = ::send(fd_, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        sent += static_cast<size_t>(n);
    }
    return connected_;
}

std::optional<std::pair<unsigned, std::string>> Connection::answer()
{
    std::string received;
    char chunk[4096];
    const std::regex length("\r\ncontent-length: *(\\d+)", std::regex::icase);
    while (true) {
        const size_t headEnd = received.find("\r\n\r\n");
        std::smatch match;
        if (headEnd != std::string::npos) {
            const std::string head = received.substr(0, headEnd);
            const size_t bodyLength = std::regex_search(head, match, length) ? std::stoul(match[1].str()) : size_t{0};
            // With a head of 60 bytes and a Content-Length of 16, the answer is whole at 60 + 4 +
            // 16 = 80 bytes; until then the loop reads on. A head without a Content-Length counts
            // as having an empty body. In "HTTP/1.1 200 OK" the status is the three characters
            // from index 9, which the size check makes sure are there.
            if (received.size() >= headEnd + 4 + bodyLength && head.size() > 12) {
                return std::pair{static_cast<unsigned>(std::stoul(head.substr(9, 3))),
                                 received.substr(headEnd + 4, bodyLength)};
            }
        }
        const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n <= 0) {
            return std::nullopt;
        }
        received.append(chunk, static_cast<size_t>(n));
    }
}

Ending Connection::end()
{
    char chunk[4096];
    while (true) {
        const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n == 0) {
            return Ending::Closed;
        }
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno == ECONNRESET) {
                return Ending::Reset;
            }
            // A receive timeout that runs out shows up as EAGAIN or EWOULDBLOCK.
            return errno == EAGAIN || errno == EWOULDBLOCK ? Ending::Timeout : Ending::OtherError;
        }
    }
}

std::string get(std::string_view path)
{
    return "GET " + std::string(path) + " HTTP/1.1\r\nHost: x\r\n\r\n";
}

std::string verifyRequest()
{
    const std::string body = R"({"quote":"AAAA"})";
    return "POST /v1/verify HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

ServiceContext contextWith(appraisal::Verifier verifier, PublishedKeys published, const std::filesystem::path& store)
{
    // Designated initializers have to follow the declaration order of ServiceContext, so a member
    // added there goes in at the matching place here.
    return ServiceContext{
        .verifier = std::move(verifier),
        .policy{},
        .published = std::move(published),
        .resultLifetimeSeconds = 300,
        .earProfile = appraisal::EarProfile::Current,
        .namedPolicies{},
        .sessions{},
        .sessionLifetimeSeconds = 60,
        .maxInFlight = 64,
        .storeCache = collateral::CollateralCache(store.empty() ? std::filesystem::path(::testing::TempDir()) : store),
        .platformCache = PlatformCache(16),
        .metrics{},
        .statusCounts{},
        .refreshMarginSeconds = DEFAULT_REFRESH_MARGIN_SECONDS,
        .draining{false},
        .fetcher{}};
}

ServiceOptions optionsWith(unsigned threads, unsigned workers)
{
    ServiceOptions options;
    options.port = 0;
    options.threads = threads;
    options.workers = workers;
    return options;
}

RunningService::RunningService(ServiceContext& context, const ServiceOptions& options, RequestAnswerer answerer,
                               std::function<void()> beforeStop)
    : err_(&errText_), log_(err_, LogDetail::Quiet), beforeStop_(std::move(beforeStop))
{
    // context and options are captured by reference, so both must outlive the thread.
    thread_ = std::thread([this, &context, &options, answerer = std::move(answerer)] {
        served_ = serve(context, options, log_, answerer);
    });
    port_ = errText_.waitForPort();
}

RunningService::~RunningService()
{
    stop();
}

void RunningService::signal()
{
    // The signal goes to the whole process, which SIGTERM ends by default, so it is sent only when
    // a port shows that the service is listening. signalled_ keeps a later stop() from sending it
    // again.
    if (port_ && !signalled_) {
        signalled_ = true;
        ::kill(::getpid(), SIGTERM);
    }
}

bool RunningService::waitForLog(std::string_view text)
{
    for (const auto until = std::chrono::steady_clock::now() + WAIT; std::chrono::steady_clock::now() < until;
         std::this_thread::sleep_for(std::chrono::milliseconds(5))) {
        if (errText_.text().find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

int RunningService::stop()
{
    // The destructor calls stop() as well, so after an explicit stop() the hook runs a second time
    // and has to bear that.
    if (beforeStop_) {
        beforeStop_();
    }
    if (thread_.joinable()) {
        signal();
        thread_.join();
    }
    return served_;
}

} // namespace movra::zuv::verifyd::servicetest
