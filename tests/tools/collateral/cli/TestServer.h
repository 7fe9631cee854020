// The collateral tests' HTTP server: tests/tools/collateral/collateral_server.py on 127.0.0.1 and a
// port of the system's choosing, serving a folder with at most one fault; stopped with the object.
#pragma once

#include "ChildProcess.h"

#include <netinet/in.h>
#include <sys/socket.h>

namespace movra::zuv::collateraltest {

struct ServedFault {
    std::string kind = "none"; // see collateral_server.py
    std::string on;            // the request paths it hits end with this
};

// A certificate and key (PEM files) for the server to speak HTTPS with.
struct ServerTls {
    std::filesystem::path certificate;
    std::filesystem::path key;
};

class TestServer {
public:
    explicit TestServer(const std::filesystem::path& root, const ServedFault& fault = {},
                        const std::optional<ServerTls>& tls = std::nullopt)
        : portFile_(std::make_unique<verifytest::ScratchFolder>()), scheme_(tls ? "https" : "http")
    {
        std::vector<std::string> arguments = {"python3",     ZUV_COLLATERAL_SERVER_SCRIPT,
                                              "--root",      root.string(),
                                              "--port-file", (*portFile_ / "port").string(),
                                              "--fault",     fault.kind,
                                              "--on",        fault.on,
                                              "--lifetime",  "120"};
        if (tls) {
            arguments.insert(arguments.end(),
                             {"--tls-cert", tls->certificate.string(), "--tls-key", tls->key.string()});
        }
        process_ = std::make_unique<ChildProcess>("/usr/bin/env", arguments);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (port_.empty()) {
            port_ = fileText(*portFile_ / "port");
            if (!process_->running() || std::chrono::steady_clock::now() > deadline) {
                throw std::runtime_error("the test server did not start: " + process_->wait().err);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~TestServer() { process_->kill(SIGTERM); }

    std::string url() const { return scheme_ + "://127.0.0.1:" + port_; }

private:
    std::unique_ptr<verifytest::ScratchFolder> portFile_;
    std::string scheme_;
    std::unique_ptr<ChildProcess> process_;
    std::string port_;
};

// A URL on a port of 127.0.0.1 that nothing listens on: bound once by the system, then closed.
inline std::string closedPortUrl()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(address);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        throw std::runtime_error("cannot find a free port");
    }
    ::close(fd);
    return "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
}

} // namespace movra::zuv::collateraltest
