#include "HttpServer.h"

#include "IdleConnections.h"
#include "InFlightPlace.h"
#include "RequestId.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

namespace movra::zuv::verifyd {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

constexpr size_t FIRST_READ_BYTES = 4096;
constexpr auto DRAIN_POLL = std::chrono::milliseconds(20);
// How long a closing connection still reads what its client sends, and how much of it at most.
constexpr auto LINGER = std::chrono::seconds(2);
constexpr size_t LINGER_BYTES = 1024 * 1024;

// What the sessions share with the server.
struct Shared {
    ServiceContext& context;
    const ServiceOptions& options;
    RequestLog& log;
    const RequestAnswerer& answerer;
    asio::thread_pool::executor_type workers; // where verify and FMSPC requests are answered
    std::atomic<int64_t> connections{0};
    std::atomic<int64_t> awaitingFirst{0}; // accepted, no byte of a first request read yet
    std::atomic<int64_t> requestsBegun{0}; // first byte received, answer not yet written
    std::atomic<int64_t> lingering{0};     // closed for sending, reading what the client still sends
    IdleConnections idle;                  // kept alive, waiting for a next request
};

// Counts a connection for as long as its session lives.
class ConnectionCount {
public:
    // Copying is deleted because a copy would subtract a second time without having added.
    explicit ConnectionCount(std::atomic<int64_t>& count) : count_(count) { count_.fetch_add(1); }
    ConnectionCount(const ConnectionCount&) = delete;
    ConnectionCount& operator=(const ConnectionCount&) = delete;
    ~ConnectionCount() { count_.fetch_sub(1); }

private:
    std::atomic<int64_t>& count_;
};

// Copies nothing, so the result is valid only as long as the text it came from.
std::string_view view(beast::string_view text)
{
    return std::string_view(text.data(), text.size());
}

constexpr char REQUEST_ID_HEADER[] = "X-Request-Id";

// The HTTP message of an answer, whose body it takes.
http::response<http::string_body> toHttp(ServiceResponse&& answer, unsigned version, bool keepAlive,
                                         std::string_view requestId)
{
    http::response<http::string_body> response{static_cast<http::status>(answer.status), version};
    response.set(http::field::server, "zuv-verifyd");
    if (!requestId.empty()) {
        response.set(REQUEST_ID_HEADER, beast::string_view(requestId.data(), requestId.size()));
    }
    if (!answer.contentType.empty()) {
        response.set(http::field::content_type, answer.contentType);
    }
    if (!answer.allow.empty()) {
        response.set(http::field::allow, answer.allow);
    }
    if (!answer.location.empty()) {
        response.set(http::field::location, answer.location);
    }
    if (!answer.contentSecurityPolicy.empty()) {
        response.set("Content-Security-Policy", answer.contentSecurityPolicy);
    }
    response.body() = std::move(answer.body);
    response.keep_alive(keepAlive);
    response.prepare_payload();
    return response;
}

template <class Stream>
class Session : public std::enable_shared_from_this<Session<Stream>> {
public:
    Session(Stream stream, Shared& shared, bool refuse)
        : stream_(std::move(stream)), shared_(shared), count_(shared.connections), refuse_(refuse)
    {
        awaiting_.emplace(shared.awaitingFirst);
        beast::error_code error;
        const tcp::endpoint peer = beast::get_lowest_layer(stream_).socket().remote_endpoint(error);
        if (!error) {
            const std::string address = peer.address().to_string();
            client_ = (peer.address().is_v6() ? "[" + address + "]" : address) + ":" + std::to_string(peer.port());
        }
    }

    // Must be called on a session already owned by a shared_ptr, since shared_from_this needs an
    // owner; it therefore cannot be part of the constructor. With TLS the handshake comes first,
    // under the read timeout, and a failed one ends the session without an answer.
    void start()
    {
        if constexpr (std::is_same_v<Stream, beast::tcp_stream>) {
            begin();
        } else {
            beast::get_lowest_layer(stream_).expires_after(readTimeout());
            stream_.async_handshake(asio::ssl::stream_base::server,
                                    [self = this->shared_from_this()](beast::error_code error) {
                                        if (!error) {
                                            self->begin();
                                        }
                                    });
        }
    }

private:
    std::chrono::seconds readTimeout() const { return std::chrono::seconds(shared_.options.readTimeoutSeconds); }

    void begin()
    {
        if (refuse_) {
            // Answered without reading a request, so there is no method or endpoint to log; "-"
            // and "other" take their place.
            answer(errorResponse(503, "too many connections; retry"), "-", "other", false, Clock::now());
            return;
        }
        waitForRequest();
    }

    // Waits for the first bytes of a request for at most the idle timeout. Once the service drains, a
    // kept-alive connection is closed unless the bytes of its next request have already arrived,
    // and one already waiting is closed when the drain begins.
    void waitForRequest()
    {
        if (buffer_.size() > 0) {
            readRequest();
            return;
        }
        if (!awaiting_) {
            listForTheDrain();
            // A drain that begins from here on finds the connection waiting; one that began
            // before is seen now.
            if (shared_.context.draining.load()) {
                beast::error_code error;
                if (beast::get_lowest_layer(stream_).socket().available(error) == 0 || error) {
                    close();
                    return;
                }
            } else {
                waitingForNext_ = true;
            }
        }
        beast::get_lowest_layer(stream_).expires_after(std::chrono::seconds(shared_.options.idleTimeoutSeconds));
        stream_.async_read_some(buffer_.prepare(FIRST_READ_BYTES),
                                [self = this->shared_from_this()](beast::error_code error, size_t bytes) {
                                    self->waitingForNext_ = false;
                                    if (error || bytes == 0) {
                                        self->close();
                                        return;
                                    }
                                    self->buffer_.commit(bytes);
                                    self->readRequest();
                                });
    }

    // Once per connection, at its first wait for a next request: what closes it when the drain
    // begins.
    void listForTheDrain()
    {
        if (idleId_) {
            return;
        }
        idleId_ = shared_.idle.add([weak = this->weak_from_this()] {
            if (const auto self = weak.lock()) {
                // Counted as closing from here, so that the drain cannot end before it is.
                auto closing = std::make_shared<ConnectionCount>(self->shared_.lingering);
                asio::post(self->stream_.get_executor(),
                           [self, closing = std::move(closing)]() mutable { self->closeIfIdle(std::move(closing)); });
            }
        });
    }

    // On the connection's strand, once the drain began: a connection still waiting for its next
    // request gives up the wait, and its read's handler closes it. One whose request has just
    // arrived is answered, with Connection: close.
    void closeIfIdle(std::shared_ptr<ConnectionCount> closing)
    {
        if (waitingForNext_) {
            closing_ = std::move(closing);
            beast::get_lowest_layer(stream_).cancel();
        }
    }

    // The whole request must arrive within the read timeout of its first byte.
    void readRequest()
    {
        shared_.requestsBegun.fetch_add(1);
        begun_ = true;
        awaiting_.reset();
        parser_.emplace();
        parser_->header_limit(static_cast<uint32_t>(shared_.options.maxHeader));
        parser_->body_limit(shared_.options.maxBody);
        beast::get_lowest_layer(stream_).expires_after(readTimeout());
        http::async_read_header(
            stream_, buffer_, *parser_,
            [self = this->shared_from_this()](beast::error_code error, size_t) { self->onHeader(error); });
    }

    // A verify or FMSPC request takes its in-flight place here, before its body is read: a body
    // still arriving holds memory up to --max-body, and the limit is there to bound that too.
    void onHeader(beast::error_code headerError)
    {
        if (headerError) {
            onRead(headerError);
            return;
        }
        const auto& request = parser_->get();
        const auto given = request.find(REQUEST_ID_HEADER);
        requestId_ =
            requestIdFor(given == request.end() ? std::nullopt : std::optional<std::string_view>(view(given->value())));
        if (takesInFlightPlace(view(request.method_string()), view(request.target()))) {
            place_.emplace(shared_.context.metrics.inFlight, shared_.context.maxInFlight);
            if (!place_->held()) {
                place_.reset();
                version_ = request.version();
                answer(inFlightRefusal(view(request.target())), std::string(request.method_string()), "", false,
                       Clock::now());
                return;
            }
        }
        http::async_read(stream_, buffer_, *parser_,
                         [self = this->shared_from_this()](beast::error_code error, size_t) { self->onRead(error); });
    }

    void onRead(beast::error_code error)
    {
        const auto started = Clock::now();
        if (error == http::error::body_limit) {
            answer(errorResponse(413, "the body is larger than " + std::to_string(shared_.options.maxBody) + " bytes"),
                   "-", "other", false, started);
            return;
        }
        if (error == http::error::header_limit) {
            answer(
                errorResponse(431, "the header is larger than " + std::to_string(shared_.options.maxHeader) + " bytes"),
                "-", "other", false, started);
            return;
        }
        if (error == beast::error::timeout || error == asio::error::operation_aborted ||
            error == http::error::end_of_stream || error == asio::error::connection_reset) {
            close();
            return;
        }
        if (error) {
            answer(errorResponse(400, "malformed HTTP request: " + error.message()), "-", "other", false, started);
            return;
        }
        version_ = parser_->get().version();
        if (!place_) {
            answered(respond(), started);
            return;
        }
        // A verification runs on a worker, which also sends its answer (see answerFromWorker).
        asio::post(shared_.workers,
                   [self = this->shared_from_this(), started] { self->answerFromWorker(self->respond(), started); });
    }

    // The answer to the request read; nothing else uses the parser meanwhile.
    ServiceResponse respond() const
    {
        const auto& request = parser_->get();
        const ServiceRequest input{
            view(request.method_string()),      view(request.target()), view(request[http::field::content_type]),
            view(request[http::field::accept]), request.body(),         requestId_.id};
        return shared_.answerer(input);
    }

    // Whether to keep the connection is decided once the answer is there: a drain that began while
    // the request was answered closes it.
    void answered(ServiceResponse response, Clock::time_point started)
    {
        answer(std::move(response), method(), "", keepAliveAfter(), started);
    }

    std::string method() const { return std::string(parser_->get().method_string()); }

    bool keepAliveAfter() const { return parser_->get().keep_alive() && !shared_.context.draining.load(); }

    void answer(ServiceResponse response, std::string_view method, std::string_view endpoint, bool keepAlive,
                Clock::time_point started)
    {
        prepare(std::move(response), method, endpoint, keepAlive, started);
        writeAnswer(keepAlive);
    }

    // Counts and logs the answer and makes its HTTP message.
    void prepare(ServiceResponse response, std::string_view method, std::string_view endpoint, bool keepAlive,
                 Clock::time_point started)
    {
        if (!begun_) {
            shared_.requestsBegun.fetch_add(1);
            begun_ = true;
        }
        awaiting_.reset();
        const std::string& name = endpoint.empty() ? response.endpoint : std::string(endpoint);
        const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
        // A refusal made before a header was read (431, malformed HTTP, too many connections) has
        // no id yet: it gets one made here.
        if (requestId_.id.empty()) {
            requestId_ = requestIdFor(std::nullopt);
        }
        shared_.context.metrics.countRequest(name, response.status, seconds);
        shared_.log.write(
            {method, name, response.status, seconds, requestId_.id, requestId_.refused, client_, &response.audit});
        response_ = toHttp(std::move(response), version_, keepAlive, requestId_.id);
    }

    void writeAnswer(bool keepAlive)
    {
        beast::get_lowest_layer(stream_).expires_after(std::chrono::seconds(shared_.options.writeTimeoutSeconds));
        http::async_write(stream_, response_,
                          [self = this->shared_from_this(), keepAlive](beast::error_code error, size_t) {
                              self->written(error, keepAlive);
                          });
    }

    void written(beast::error_code error, bool keepAlive)
    {
        finishRequest();
        if (error || !keepAlive) {
            close();
            return;
        }
        waitForRequest();
    }

    // On the worker that answered: a plain connection's answer is sent at once, as far as the socket
    // takes it without waiting (all of an answer of a few kilobytes), so that the client does not
    // wait for an I/O thread to be scheduled behind busy workers. Only the socket is touched here,
    // never the stream's timers: the connection has no operation pending, and a cancelled timer's
    // handler may still run on its strand. What is left, and a TLS connection's answer, is written
    // on the strand as any other answer.
    void answerFromWorker(ServiceResponse response, Clock::time_point started)
    {
        const bool keepAlive = keepAliveAfter();
        prepare(std::move(response), method(), "", keepAlive, started);
        auto self = this->shared_from_this();
        if constexpr (std::is_same_v<Stream, beast::tcp_stream>) {
            std::ostringstream message;
            message << response_;
            wire_ = std::move(message).str();
            auto& socket = beast::get_lowest_layer(stream_).socket();
            beast::error_code error;
            // The mode stays set for the connection's life: one ioctl(2) per connection, not per answer.
            if (!socket.non_blocking()) {
                socket.non_blocking(true, error);
            }
            size_t sent = 0;
            while (!error && sent < wire_.size()) {
                sent += socket.write_some(asio::buffer(wire_.data() + sent, wire_.size() - sent), error);
            }
            const bool failed = error && error != asio::error::would_block && error != asio::error::try_again;
            asio::post(stream_.get_executor(), [self, keepAlive, sent, failed] {
                if (failed || sent == self->wire_.size()) {
                    self->written(failed ? beast::error_code(asio::error::broken_pipe) : beast::error_code(),
                                  keepAlive);
                    return;
                }
                beast::get_lowest_layer(self->stream_)
                    .expires_after(std::chrono::seconds(self->shared_.options.writeTimeoutSeconds));
                asio::async_write(
                    self->stream_, asio::buffer(self->wire_.data() + sent, self->wire_.size() - sent),
                    [self, keepAlive](beast::error_code writeError, size_t) { self->written(writeError, keepAlive); });
            });
        } else {
            asio::post(stream_.get_executor(), [self, keepAlive] { self->writeAnswer(keepAlive); });
        }
    }

    void finishRequest()
    {
        place_.reset();
        requestId_ = {};
        if (begun_) {
            begun_ = false;
            shared_.requestsBegun.fetch_sub(1);
        }
    }

    // Closes the sending side first and reads, and drops, what the client still sends until it
    // closes its side too (for at most LINGER and LINGER_BYTES): the rest of a refused body, or a
    // request a client wrote before it saw the answer's Connection: close or the drain's close.
    // Closing a socket with bytes unread makes the kernel reset the connection instead, and a
    // client that gets the reset may lose the answer it has not yet read.
    void close()
    {
        finishRequest();
        awaiting_.reset();
        auto& lowest = beast::get_lowest_layer(stream_);
        if (!lowest.socket().is_open() || lingering_) {
            return;
        }
        beast::error_code error;
        lowest.socket().shutdown(tcp::socket::shutdown_send, error);
        if (error) {
            lowest.close();
            return;
        }
        lingering_.emplace(shared_.lingering);
        closing_.reset();
        lingerUntil_ = Clock::now() + LINGER;
        buffer_.clear();
        dropUntilClosed();
    }

    void dropUntilClosed()
    {
        auto& lowest = beast::get_lowest_layer(stream_);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(lingerUntil_ - Clock::now());
        if (left.count() <= 0 || dropped_ > LINGER_BYTES) {
            lowest.close();
            return;
        }
        lowest.expires_after(left);
        lowest.async_read_some(buffer_.prepare(FIRST_READ_BYTES),
                               [self = this->shared_from_this()](beast::error_code error, size_t bytes) {
                                   if (error || bytes == 0) {
                                       beast::get_lowest_layer(self->stream_).close();
                                       return;
                                   }
                                   self->dropped_ += bytes;
                                   self->dropUntilClosed();
                               });
    }

public:
    ~Session()
    {
        if (idleId_) {
            shared_.idle.remove(*idleId_);
        }
        finishRequest();
    }

private:
    Stream stream_;
    Shared& shared_;
    ConnectionCount count_;
    std::optional<ConnectionCount> awaiting_; // until the first request begins
    bool refuse_;
    std::string client_;  // ADDRESS:PORT of the peer, an IPv6 address in brackets
    RequestId requestId_; // of the request being answered; empty between requests
    bool begun_ = false;
    std::optional<InFlightPlace> place_;
    unsigned version_ = 11;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    http::response<http::string_body> response_;
    std::string wire_;                         // response_ as sent by a worker
    std::optional<uint64_t> idleId_;           // listed for the drain, from the first wait for a next request
    bool waitingForNext_ = false;              // a kept-alive connection's read of its next request is pending
    std::shared_ptr<ConnectionCount> closing_; // from the drain's closing of an idle wait until close()
    std::optional<ConnectionCount> lingering_; // from close() until the socket is closed
    Clock::time_point lingerUntil_;
    size_t dropped_ = 0; // bytes read and dropped while lingering
};

class Server {
public:
    // The acceptor, the signals and the drain's timer share one strand: stopping closes the acceptor
    // that an accept's completion may be using.
    Server(Shared& shared, asio::io_context& io, std::optional<asio::ssl::context>& tls)
        : shared_(shared), io_(io), tls_(tls), strand_(asio::make_strand(io)), acceptor_(strand_),
          signals_(strand_, SIGTERM, SIGINT), drainTimer_(strand_)
    {
    }

    // Binds and listens. Returns the bound endpoint, or an error.
    beast::error_code listen(const tcp::endpoint& endpoint)
    {
        // Each step runs only if the one before it succeeded, so the first error is the one
        // returned. Address reuse has to be set before the bind to have an effect on it.
        beast::error_code error;
        acceptor_.open(endpoint.protocol(), error);
        if (!error) {
            acceptor_.set_option(asio::socket_base::reuse_address(true), error);
        }
        if (!error) {
            acceptor_.bind(endpoint, error);
        }
        if (!error) {
            acceptor_.listen(asio::socket_base::max_listen_connections, error);
        }
        return error;
    }

    // With port 0 the system chooses the port, so the one really in use can only be learned from
    // the socket.
    tcp::endpoint boundEndpoint() const { return acceptor_.local_endpoint(); }

    // Only queues the first accept and the signal wait; nothing happens until a thread runs the
    // I/O context. The signal wait is not renewed, so stop() runs once.
    void start()
    {
        accept();
        signals_.async_wait([this](beast::error_code error, int) {
            if (!error) {
                stop();
            }
        });
    }

private:
    void accept()
    {
        acceptor_.async_accept(asio::make_strand(io_), [this](beast::error_code error, tcp::socket socket) {
            // A connection accepted as the drain began is still served.
            if (!error) {
                startSession(std::move(socket));
            }
            if (error == asio::error::operation_aborted || !acceptor_.is_open() || shared_.context.draining.load()) {
                return;
            }
            accept();
        });
    }

    void startSession(tcp::socket socket)
    {
        const bool refuse = shared_.connections.load() >= shared_.options.maxConnections;
        beast::tcp_stream stream(std::move(socket));
        if (tls_) {
            using TlsStream = beast::ssl_stream<beast::tcp_stream>;
            std::make_shared<Session<TlsStream>>(TlsStream(std::move(stream), *tls_), shared_, refuse)->start();
        } else {
            std::make_shared<Session<beast::tcp_stream>>(std::move(stream), shared_, refuse)->start();
        }
    }

    // Every connection the kernel has completed and queued on the listening socket: closing the
    // socket with them still queued would reset clients that connected before the signal. At most
    // as many as the queue holds, so that clients still connecting cannot keep the loop going.
    void acceptQueued()
    {
        beast::error_code error;
        acceptor_.non_blocking(true, error);
        for (int taken = 0; !error && taken < asio::socket_base::max_listen_connections; ++taken) {
            tcp::socket socket(asio::make_strand(io_));
            acceptor_.accept(socket, error);
            if (!error) {
                startSession(std::move(socket));
            } else if (error == asio::error::connection_aborted || error == asio::error::interrupted) {
                error.clear(); // that client went away, or a signal came: the next one
            }
        }
    }

    // Stops accepting once the queued connections are taken; the drain then waits for the requests
    // begun, for at most the read timeout for the connections that have sent nothing yet, and for
    // the connections being closed to finish closing.
    void stop()
    {
        shared_.context.draining.store(true);
        shared_.log.event("stopping: answering the requests begun");
        shared_.idle.closeAll();
        beast::error_code ignored;
        acceptor_.cancel(ignored);
        acceptQueued();
        acceptor_.close(ignored);
        const auto now = Clock::now();
        drainUntil_ = now + std::chrono::seconds(shared_.options.drainTimeoutSeconds);
        firstBytesUntil_ = std::min(drainUntil_, now + std::chrono::seconds(shared_.options.readTimeoutSeconds));
        pollDrain();
    }

    void pollDrain()
    {
        const auto now = Clock::now();
        const bool awaited = shared_.awaitingFirst.load() > 0 && now < firstBytesUntil_;
        const bool closing = shared_.lingering.load() > 0;
        if ((shared_.requestsBegun.load() == 0 && !awaited && !closing) || now >= drainUntil_) {
            shared_.log.event(shared_.requestsBegun.load() == 0 ? "stopped" : "stopped at the drain timeout");
            io_.stop();
            return;
        }
        drainTimer_.expires_after(DRAIN_POLL);
        drainTimer_.async_wait([this](beast::error_code) { pollDrain(); });
    }

    Shared& shared_;
    asio::io_context& io_;
    std::optional<asio::ssl::context>& tls_;
    asio::strand<asio::io_context::executor_type> strand_;
    tcp::acceptor acceptor_;
    asio::signal_set signals_;
    asio::steady_timer drainTimer_;
    Clock::time_point drainUntil_;
    Clock::time_point firstBytesUntil_;
};

std::optional<tcp::endpoint> resolve(asio::io_context& io, const ServiceOptions& options, RequestLog& log)
{
    beast::error_code error;
    tcp::resolver resolver(io);
    const auto results = resolver.resolve(options.host, std::to_string(options.port),
                                          tcp::resolver::passive | tcp::resolver::numeric_service, error);
    if (error || results.empty()) {
        log.error("--listen " + options.host + ":" + std::to_string(options.port) + ": " + error.message());
        return std::nullopt;
    }
    return results.begin()->endpoint();
}

std::optional<asio::ssl::context> tlsContext(const ServiceOptions& options, RequestLog& log)
{
    std::optional<asio::ssl::context> tls;
    if (!options.tlsCert) {
        return tls;
    }
    tls.emplace(asio::ssl::context::tls_server);
    tls->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                     asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 | asio::ssl::context::no_tlsv1_1);
    beast::error_code error;
    tls->use_certificate_chain_file(options.tlsCert->string(), error);
    if (error) {
        log.error("--tls-cert " + options.tlsCert->string() + ": " + error.message());
        return std::nullopt;
    }
    tls->use_private_key_file(options.tlsKey->string(), asio::ssl::context::pem, error);
    if (error) {
        log.error("--tls-key " + options.tlsKey->string() + ": " + error.message());
        return std::nullopt;
    }
    return tls;
}

} // namespace

int serve(ServiceContext& context, const ServiceOptions& options, RequestLog& log)
{
    return serve(context, options, log,
                 [&context](const ServiceRequest& request) { return handleRequest(context, request); });
}

int serve(ServiceContext& context, const ServiceOptions& options, RequestLog& log, RequestAnswerer answerer)
{
    auto tls = tlsContext(options, log);
    if (options.tlsCert && !tls) {
        return EXIT_STARTUP;
    }
    // Each of these outlives what it holds: the workers' queue holds sessions, whose sockets belong
    // to the I/O context, and the sessions hold the shared state and the TLS context. The workers
    // go first, by hand, once the I/O threads have stopped.
    std::optional<asio::thread_pool> workers(std::in_place, options.workers);
    Shared shared{context, options, log, answerer, workers->get_executor(), {}, {}, {}, {}, {}};
    asio::io_context io(static_cast<int>(options.threads));
    const auto endpoint = resolve(io, options, log);
    if (!endpoint) {
        return EXIT_STARTUP;
    }
    Server server(shared, io, tls);
    if (const auto error = server.listen(*endpoint)) {
        log.error("cannot listen on " + options.host + ":" + std::to_string(options.port) + ": " + error.message());
        return EXIT_STARTUP;
    }
    const tcp::endpoint bound = server.boundEndpoint();
    const std::string host =
        bound.address().is_v6() ? "[" + bound.address().to_string() + "]" : bound.address().to_string();
    log.listening(std::string(tls ? "https" : "http") + "://" + host + ":" + std::to_string(bound.port()));
    server.start();
    std::vector<std::jthread> threads;
    for (unsigned i = 1; i < options.threads; ++i) {
        threads.emplace_back([&io] { io.run(); });
    }
    io.run();
    threads.clear();
    // Every request begun has been answered, unless the drain timed out: then a worker finishes the
    // verification it is running and the requests still queued are dropped with their connections.
    workers->stop();
    workers.reset();
    // The signal set gives the signals back to their default action when it goes; a second SIGTERM
    // from now on must not end the process with anything but EXIT_SERVED.
    ::signal(SIGTERM, SIG_IGN);
    ::signal(SIGINT, SIG_IGN);
    return EXIT_SERVED;
}

} // namespace movra::zuv::verifyd
