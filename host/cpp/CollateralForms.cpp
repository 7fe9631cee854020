/*
 * Brings a collateral item to the text form the enclave reads, whichever form it was stored in.
 * collateralItemText looks at the kind and the first byte: documents and PEM pass through
 * untouched, while DER is decoded with OpenSSL and written to a memory BIO as PEM. Decoding
 * failures come back as errors that give the byte offset, and they leave OpenSSL's error queue
 * empty.
 */
#include "CollateralForms.h"

#include "opensslhelpers/OpensslError.h"
#include "opensslhelpers/OpensslTypes.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <limits>

namespace movra::zuv::host {

namespace {

using openssl::BioPtr;
using openssl::X509CrlPtr;
using openssl::X509Ptr;

constexpr uint8_t ASN1_SEQUENCE = 0x30;

// The first byte alone does not decide, because 0x30 is also the character '0', with which text
// ahead of a PEM block may begin. Content holding a BEGIN line is therefore taken as PEM. Empty
// content is not DER and passes through as empty text.
bool isDer(std::string_view text) noexcept
{
    return !text.empty() && static_cast<uint8_t>(text.front()) == ASN1_SEQUENCE &&
           text.find("-----BEGIN") == std::string_view::npos;
}

std::string bioText(BIO* bio)
{
    // The pointer leads into the BIO's own buffer, which has no terminator and is freed with the
    // BIO, so the text is copied by its size.
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return size > 0 ? std::string(data, static_cast<size_t>(size)) : std::string();
}

Error undecodable(std::string_view name, std::string_view what, size_t offset)
{
    // The failed call leaves entries in the thread's OpenSSL error queue; without this a later,
    // unrelated check of the queue would find them.
    ERR_clear_error();
    return Error{ErrorKind::FileUnreadable, 0,
                 std::string(name) + ": neither PEM text nor DER " + std::string(what) +
                     " (DER decoding fails at offset " + std::to_string(offset) + ")"};
}

// Certificates in DER, one after another, as one PEM chain.
Result<std::string> derChainAsPem(std::span<const uint8_t> der, std::string_view name)
{
    const BioPtr pem(BIO_new(BIO_s_mem()));
    const unsigned char* next = der.data();
    const unsigned char* const end = der.data() + der.size();
    while (next < end) {
        // Taken before decoding, because d2i_X509 moves next past each certificate it reads. With
        // certificates of 900 and 800 bytes followed by stray bytes, the error names offset 1700.
        const size_t offset = static_cast<size_t>(next - der.data());
        // d2i_X509 takes its length as a long, which has 32 bits on some platforms, hence the cap.
        const long left =
            static_cast<long>(std::min<size_t>(static_cast<size_t>(end - next), std::numeric_limits<long>::max()));
        const X509Ptr certificate(d2i_X509(nullptr, &next, left));
        if (!certificate || PEM_write_bio_X509(pem.get(), certificate.get()) != 1) {
            return undecodable(name, "certificates", offset);
        }
    }
    return bioText(pem.get());
}

Result<std::string> derCrlAsPem(std::span<const uint8_t> der, std::string_view name)
{
    const BioPtr pem(BIO_new(BIO_s_mem()));
    const unsigned char* next = der.data();
    const long size = static_cast<long>(std::min<size_t>(der.size(), std::numeric_limits<long>::max()));
    const X509CrlPtr crl(d2i_X509_CRL(nullptr, &next, size));
    if (!crl || PEM_write_bio_X509_CRL(pem.get(), crl.get()) != 1) {
        return undecodable(name, "certificate revocation list", 0);
    }
    // Exactly one CRL is allowed. If 3 bytes follow a CRL of 500 bytes, the item is refused with
    // offset 500 instead of the rest being dropped silently.
    if (next != der.data() + der.size()) {
        return undecodable(name, "certificate revocation list", static_cast<size_t>(next - der.data()));
    }
    return bioText(pem.get());
}

} // namespace

// The indexes are positions in collateralItems and must change with it. The default covers the
// issuer chains at 0, 3 and 5, and also any index out of range.
CollateralItemKind collateralItemKind(size_t index) noexcept
{
    switch (index) {
    case 1:
    case 2:
        return CollateralItemKind::Crl;
    case 4:
    case 6:
        return CollateralItemKind::Document;
    default:
        return CollateralItemKind::CertificateChain;
    }
}

Result<std::string> collateralItemText(std::span<const uint8_t> content, CollateralItemKind kind, std::string_view name)
{
    const std::string_view text(reinterpret_cast<const char*>(content.data()), content.size());
    // A document is never tested for DER, so one that happens to start with '0' is still returned
    // as it is.
    if (kind == CollateralItemKind::Document || !isDer(text)) {
        return std::string(text);
    }
    return kind == CollateralItemKind::Crl ? derCrlAsPem(content, name) : derChainAsPem(content, name);
}

} // namespace movra::zuv::host
