// readStrictPemBlock: the usual layout decodes to the DER; every other text is refused; and over
// every one-character edit of a certificate's and a CRL's PEM text, whatever it accepts OpenSSL's
// PEM reader reads as the same block with the same bytes.
#include "der/StrictPem.h"
#include "opensslhelpers/OpensslTypes.h"
#include "testpki/CrlBuilder.h"
#include "testpki/StandardPki.h"

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/pem.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using movra::zuv::testpki::Bytes;
using movra::zuv::tolm::parser::x509::readStrictPemBlock;
namespace openssl = movra::zuv::openssl;
namespace testpki = movra::zuv::testpki;

// The PKI is built once, on first use, and shared by the tests, so the PEM and DER compared with
// each other come from the same certificate.
const testpki::StandardPki& pki()
{
    static const testpki::StandardPki standard = testpki::makeStandardPki();
    return standard;
}

// Built once as well. The CRL revokes twenty certificates, whose two-byte serials run from 40 01
// to 40 14 in hex.
const std::string& crlPem()
{
    static const std::string pem = [] {
        testpki::CrlBuilder builder(pki().platformCa.keyPair);
        builder.issuedBy(pki().platformCa.x509.get());
        for (uint8_t serial = 1; serial <= 20; ++serial) {
            builder.revoke({0x40, serial});
        }
        return builder.pem();
    }();
    return pem;
}

// What OpenSSL's PEM reader gives for the text (up to a NUL, as the decoders hand it over).
struct OpensslBlock {
    std::string label;
    Bytes der;
};

// Reference reading of the first block that OpenSSL accepts for the label; nothing when it finds
// none.
std::optional<OpensslBlock> readWithOpenssl(const std::string& text, const char* label)
{
    const openssl::BioPtr bio(BIO_new(BIO_s_mem()));
    // BIO_puts stops at the first NUL, so a text with an embedded NUL is read only up to there.
    BIO_puts(bio.get(), text.c_str());
    unsigned char* data = nullptr;
    long length = 0;
    char* name = nullptr;
    const int read = PEM_bytes_read_bio(&data, &length, &name, label, bio.get(), nullptr, nullptr);
    // OpenSSL allocates both buffers. The owners take them before any return, and the bytes are
    // copied into the result before the owners release them.
    const openssl::OpensslBytesPtr dataOwner(data);
    const openssl::OpensslStringPtr nameOwner(name);
    // A failed read leaves entries in the thread's error queue, and this function runs for
    // thousands of texts.
    ERR_clear_error();
    if (read != 1 || name == nullptr) {
        return std::nullopt;
    }
    return OpensslBlock{name, Bytes(data, data + length)};
}

TEST(StrictPem, TheUsualLayoutDecodesToTheDer)
{
    const std::string& pem = pki().pck.pem;
    ASSERT_TRUE(pem.ends_with("-----END CERTIFICATE-----\n"));
    // The final newline may be missing, and whatever follows the END line is ignored, even a
    // second block: the DER of one certificate comes back.
    for (const std::string& text : {pem, pem.substr(0, pem.size() - 1), pem + "anything after\n" + pem}) {
        EXPECT_EQ(readStrictPemBlock(text, "CERTIFICATE"), std::optional<Bytes>(pki().pck.der));
    }
    EXPECT_TRUE(readStrictPemBlock(crlPem(), "X509 CRL").has_value());
}

// Changes the first occurrence only, and returns the text unchanged when there is none.
std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    const size_t at = text.find(from);
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

TEST(StrictPem, EveryOtherLayoutIsRefused)
{
    const std::string pem = pki().pck.pem;
    // The first newline ends the BEGIN line, so an insertion just after it lands before the first
    // line of base64.
    const size_t firstLineEnd = pem.find('\n');
    const size_t secondLineEnd = pem.find('\n', firstLineEnd + 1);
    std::string crlf;
    for (const char c : pem) {
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    struct Case {
        const char* name;
        std::string text;
        const char* label;
    };
    // Each row departs from the accepted layout in its own way. In QR== the R stands for 010001,
    // and its last four bits belong to no byte; they must be zero, as in QQ==, which gives the
    // single byte 41 hex. In the row with padding inside the data, both groups would be valid if
    // QQ== came last.
    const Case cases[] = {
        {"text before the block", "x\n" + pem, "CERTIFICATE"},
        {"another label", pem, "X509 CRL"},
        {"carriage returns", crlf, "CERTIFICATE"},
        {"a header line", std::string(pem).insert(firstLineEnd + 1, "Comment: x\n\n"), "CERTIFICATE"},
        {"a line of 65 characters", std::string(pem).erase(secondLineEnd, 1), "CERTIFICATE"},
        {"a short line before a full one", std::string(pem).insert(firstLineEnd + 1, "AAAA\n"), "CERTIFICATE"},
        {"an empty line", std::string(pem).insert(firstLineEnd + 1, "\n"), "CERTIFICATE"},
        {"no data", "-----BEGIN CERTIFICATE-----\n-----END CERTIFICATE-----\n", "CERTIFICATE"},
        {"padding inside the data", "-----BEGIN CERTIFICATE-----\nQQ==QUFB\n-----END CERTIFICATE-----\n",
         "CERTIFICATE"},
        {"bits left over", "-----BEGIN CERTIFICATE-----\nQR==\n-----END CERTIFICATE-----\n", "CERTIFICATE"},
        {"three padding characters", "-----BEGIN CERTIFICATE-----\nQ===\n-----END CERTIFICATE-----\n", "CERTIFICATE"},
        {"a group cut short", "-----BEGIN CERTIFICATE-----\nQUF\n-----END CERTIFICATE-----\n", "CERTIFICATE"},
        {"space after the END line", replaced(pem, "CERTIFICATE-----\n", "CERTIFICATE----- \n"), "CERTIFICATE"},
        {"no END line", pem.substr(0, pem.find("-----END")), "CERTIFICATE"},
        {"a character outside base64", replaced(pem, "M", "*"), "CERTIFICATE"},
    };
    for (const Case& refused : cases) {
        SCOPED_TRACE(refused.name);
        EXPECT_FALSE(readStrictPemBlock(refused.text, refused.label).has_value());
    }
    // The one-line blocks above are good base64 apart from their defect.
    EXPECT_EQ(readStrictPemBlock("-----BEGIN CERTIFICATE-----\nQQ==\n-----END CERTIFICATE-----\n", "CERTIFICATE"),
              std::optional<Bytes>(Bytes{'A'}));
}

// Each character replaced by each of a few others, removed, or preceded by one of them.
std::vector<std::string> oneCharacterEdits(const std::string& text)
{
    // The explicit length of 11 counts the characters of the literal, and the NUL is appended
    // separately because a plain C string would end at it.
    const std::string others = std::string("A/+=\n\r -:Z0", 11) + std::string(1, '\0');
    std::vector<std::string> edits;
    for (size_t position = 0; position < text.size(); ++position) {
        for (const char other : others) {
            // Replacing a character by itself would give back the unedited text. A character in
            // the list therefore yields 11 replacements, 12 insertions and a removal, 24 edits,
            // and another one yields 25; the text AB gives 49.
            if (other != text[position]) {
                edits.push_back(text);
                edits.back()[position] = other;
            }
            edits.push_back(text);
            edits.back().insert(position, 1, other);
        }
        edits.push_back(text);
        edits.back().erase(position, 1);
    }
    return edits;
}

// The comparison goes one way: a text the strict reader refuses is skipped, whatever OpenSSL makes
// of it, since being stricter is allowed. A text it accepts must be read by OpenSSL too, with
// equal label and bytes.
void expectOpensslReadsWhatIsAccepted(const std::string& text, const char* label)
{
    size_t accepted = 0;
    size_t differences = 0;
    const std::vector<std::string> edits = oneCharacterEdits(text);
    for (const std::string& edit : edits) {
        // Passing the C string cuts the edit at a NUL, just as BIO_puts does on the OpenSSL side,
        // so both readers see the same text.
        const std::optional<Bytes> strict = readStrictPemBlock(edit.c_str(), label);
        if (!strict) {
            continue;
        }
        ++accepted;
        const std::optional<OpensslBlock> reference = readWithOpenssl(edit, label);
        // The label is compared as well because OpenSSL also takes some related labels for the one
        // asked for, such as X509 CERTIFICATE for CERTIFICATE.
        if (!reference || reference->label != label || reference->der != *strict) {
            // Only the first three differences are printed in full; the rest are just counted, so
            // that a broken reader does not flood the log.
            if (++differences <= 3) {
                ADD_FAILURE() << "accepted, but OpenSSL reads otherwise: " << edit;
            }
        }
    }
    EXPECT_EQ(differences, 0u) << "of " << accepted << " accepted edits";
    // Edits of the base64 text itself are accepted; the edits that break the layout are not.
    EXPECT_GT(accepted, 0u);
    // These two bounds keep the test from passing emptily: a reader that refused everything would
    // never be compared, and one that accepted every edit would not be strict.
    EXPECT_LT(accepted, edits.size());
}

TEST(StrictPem, OpensslReadsEveryAcceptedEditOfACertificateAlike)
{
    expectOpensslReadsWhatIsAccepted(pki().pck.pem, "CERTIFICATE");
}

TEST(StrictPem, OpensslReadsEveryAcceptedEditOfACrlAlike)
{
    expectOpensslReadsWhatIsAccepted(crlPem(), "X509 CRL");
}

} // namespace
