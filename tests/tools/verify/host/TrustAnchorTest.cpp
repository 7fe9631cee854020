// The trust anchor file beside an image: the sample marker, subject and fingerprint, or unknown.
#include "zuv/host/TrustAnchor.hpp"
#include "support/ScratchFolder.h"
#include "zuv/host/Files.hpp"
#include "zuv/host/HexText.hpp"

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>

namespace movra::zuv::host {
namespace {

using verifytest::ScratchFolder;

// An unreadable file gives an empty string, which fingerprintOf turns into "no certificate", so
// the tests fail at a comparison and not by an exception.
std::string sampleRootPem()
{
    const auto bytes = host::readFileBytes(ZUV_SAMPLE_DIR "/trusted_root_ca.pem");
    return bytes.ok() ? std::string(bytes.value().begin(), bytes.value().end()) : std::string();
}

// SHA-256 of the certificate's DER, computed here on its own.
std::string fingerprintOf(const std::string& pem)
{
    // The BIO reads the caller's memory without copying it, so pem must outlive it. Both OpenSSL
    // objects are freed on each way out.
    std::unique_ptr<BIO, decltype(&BIO_free)> in(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
    std::unique_ptr<X509, decltype(&X509_free)> certificate(PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr),
                                                            X509_free);
    std::array<uint8_t, 32> digest{};
    unsigned int size = 0;
    // The null check must come first, since X509_digest needs a certificate; it returns 1 on
    // success.
    if (!certificate || X509_digest(certificate.get(), EVP_sha256(), digest.data(), &size) != 1) {
        return "no certificate";
    }
    // 32 bytes become 64 upper-case digits, and the tests compare strings, so the anchor's sha256
    // must be in upper case too.
    return toHex(digest);
}

// The suffix is added to the whole file name: .so stays and is not replaced as an extension.
TEST(TrustAnchor, TheTrustAnchorFileSitsBesideTheImage)
{
    EXPECT_EQ(trustAnchorPathFor("/opt/lib/zuv/image.so"), "/opt/lib/zuv/image.so.trust-anchor.pem");
}

TEST(TrustAnchor, TheBuildsOwnFileIsMarkedAsTheSampleRoot)
{
    const TrustAnchor anchor = readTrustAnchor(trustAnchorPathFor(ZUV_VERIFICATION_ENCLAVE_PATH));
    // The other fields are worth checking only for a known anchor, so the test stops here and
    // prints the problem.
    ASSERT_TRUE(anchor.known) << anchor.problem;
    EXPECT_TRUE(anchor.sampleRoot);
    EXPECT_EQ(anchor.sha256, fingerprintOf(sampleRootPem()));
    EXPECT_NE(anchor.subject.find("CN="), std::string::npos);
}

// The certificate is the sample root itself, with the same fingerprint as in the test above, yet
// sampleRoot is false: the marker in the file decides, not the certificate.
TEST(TrustAnchor, AFileWithoutTheMarkerIsAGivenRoot)
{
    const ScratchFolder folder;
    verifytest::writeFile(folder / "anchor.pem", sampleRootPem());
    const TrustAnchor anchor = readTrustAnchor(folder / "anchor.pem");
    ASSERT_TRUE(anchor.known);
    EXPECT_FALSE(anchor.sampleRoot);
    EXPECT_EQ(anchor.sha256, fingerprintOf(sampleRootPem()));
}

TEST(TrustAnchor, AbsentOrBrokenFilesGiveAnUnknownAnchor)
{
    const ScratchFolder folder;
    // The marker alone does not make an anchor known; a certificate must be readable as well.
    verifytest::writeFile(folder / "garbage.pem", std::string(SAMPLE_ROOT_MARKER) + "\nnot a certificate\n");
    // The length is given because a string built from the bare literal would end at the first NUL
    // and be empty.
    verifytest::writeFile(folder / "nul.pem", std::string("\0\0\0", 3));
    struct Case {
        const char* file;
        const char* problem;
    };
    // The first file is never written, and its problem text differs from that of a file that is
    // there but holds no certificate.
    const Case cases[] = {
        {"absent.pem", "no trust anchor file beside the image"},
        {"garbage.pem", "the trust anchor file holds no PEM certificate"},
        {"nul.pem", "the trust anchor file holds no PEM certificate"},
    };
    for (const Case& c : cases) {
        const TrustAnchor anchor = readTrustAnchor(folder / c.file);
        EXPECT_FALSE(anchor.known) << c.file;
        EXPECT_EQ(anchor.problem, c.problem) << c.file;
    }
}

} // namespace
} // namespace movra::zuv::host
