// The trust anchor an enclave image was built with, read from the file the build writes beside it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace movra::zuv::host {

// First line of the trust anchor file when the build made the root itself (a sample PKI).
inline constexpr std::string_view SAMPLE_ROOT_MARKER = "# sample root made by this build";

struct TrustAnchor {
    std::string file;        // the file it was read from
    bool known = false;      // the file was there and holds a certificate
    std::string subject;     // RFC 2253 form; only when known
    std::string sha256;      // SHA-256 of the certificate's DER, upper-case hex; only when known
    bool sampleRoot = false; // the file starts with SAMPLE_ROOT_MARKER; only when known
    std::string problem;     // why it is unknown ("no trust anchor file", ...)
};

// The trust anchor file the build writes beside an image: "<image>.trust-anchor.pem".
std::filesystem::path trustAnchorPathFor(const std::filesystem::path& image);

// Reads the first PEM certificate of file. Never fails: an absent or unreadable file gives an
// anchor that is not known, with the reason in problem.
TrustAnchor readTrustAnchor(const std::filesystem::path& file);

} // namespace movra::zuv::host
