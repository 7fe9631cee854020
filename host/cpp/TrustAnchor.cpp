/*
 * Reads the PEM certificate stored beside an image and describes it by subject, SHA-256
 * fingerprint and whether the file starts with the sample root marker. Failures are reported in
 * the problem text of the returned TrustAnchor, and known is set only once the fingerprint exists.
 * OpenSSL objects sit in owning pointers, so the early returns release them.
 */
#include "zuv/host/TrustAnchor.hpp"

#include "opensslhelpers/OpensslTypes.h"
#include "opensslhelpers/PemPassphrase.h"
#include "zuv/host/Files.hpp"
#include "zuv/host/HexText.hpp"

#include <openssl/err.h>
#include <openssl/pem.h>

#include <array>
#include <cstring>
#include <limits>

namespace movra::zuv::host {

namespace {

std::string subjectText(X509* certificate)
{
    const openssl::BioPtr out(BIO_new(BIO_s_mem()));
    if (!out || X509_NAME_print_ex(out.get(), X509_get_subject_name(certificate), 0, XN_FLAG_RFC2253) < 0) {
        return {};
    }
    char* data = nullptr;
    // The data pointer refers to memory owned by the BIO and has no terminating NUL, so the text
    // is copied by size before the BIO is freed.
    const long size = BIO_get_mem_data(out.get(), &data);
    return size > 0 && data != nullptr ? std::string(data, static_cast<size_t>(size)) : std::string();
}

std::string derFingerprint(X509* certificate)
{
    // A null pointer makes i2d_X509 allocate the buffer. It gets its owner before any check, so
    // each return below frees it.
    unsigned char* der = nullptr;
    const int size = i2d_X509(certificate, &der);
    const openssl::OpensslBytesPtr owned(der);
    if (size <= 0 || der == nullptr) {
        return {};
    }
    std::array<uint8_t, 32> digest{};
    unsigned int digestSize = 0;
    if (EVP_Digest(der, static_cast<size_t>(size), digest.data(), &digestSize, EVP_sha256(), nullptr) != 1 ||
        digestSize != digest.size()) {
        return {};
    }
    return toHex(digest);
}

} // namespace

std::filesystem::path trustAnchorPathFor(const std::filesystem::path& image)
{
    std::filesystem::path sidecar = image;
    // Appends to the file name without a separator: "a.so" becomes "a.so.trust-anchor.pem",
    // whereas /= would name a file inside a directory.
    sidecar += ".trust-anchor.pem";
    return sidecar;
}

TrustAnchor readTrustAnchor(const std::filesystem::path& file)
{
    TrustAnchor anchor;
    anchor.file = file.string();
    const auto bytes = readFileBytes(file);
    if (!bytes.ok()) {
        anchor.problem = bytes.error().kind == host::ErrorKind::FileMissing ? "no trust anchor file beside the image"
                                                                            : bytes.error().message;
        return anchor;
    }
    const std::vector<uint8_t>& text = bytes.value();
    // BIO_new_mem_buf takes its length as an int, so a larger size must not reach the cast.
    if (text.size() > static_cast<size_t>(std::numeric_limits<int>::max())) {
        anchor.problem = "the trust anchor file is too large";
        return anchor;
    }
    // The BIO reads the bytes in place, so text has to outlive it.
    const openssl::BioPtr in(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
    const openssl::X509Ptr certificate(in ? PEM_read_bio_X509(in.get(), nullptr, openssl::refusePemPassphrase, nullptr)
                                          : nullptr);
    if (!certificate) {
        // A failed read leaves entries in the thread's OpenSSL error queue, where later calls
        // could mistake them for their own.
        ERR_clear_error();
        anchor.problem = "the trust anchor file holds no PEM certificate";
        return anchor;
    }
    anchor.subject = subjectText(certificate.get());
    anchor.sha256 = derFingerprint(certificate.get());
    if (anchor.sha256.empty()) {
        anchor.problem = "the trust anchor certificate cannot be encoded";
        return anchor;
    }
    anchor.known = true;
    // The size is compared first so that memcmp does not read past a short file.
    anchor.sampleRoot = text.size() >= SAMPLE_ROOT_MARKER.size() &&
                        std::memcmp(text.data(), SAMPLE_ROOT_MARKER.data(), SAMPLE_ROOT_MARKER.size()) == 0;
    return anchor;
}

} // namespace movra::zuv::host
