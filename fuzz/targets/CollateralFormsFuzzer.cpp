// The host's reading of a collateral file in either form: PEM text passes through, DER (a chain of
// certificates one after another, or one CRL) is decoded and written back as PEM.
//
// Input: a mode byte and the file's bytes. Mode bits 0-1 pick the item's kind (0 and 3 a certificate
// chain, 1 a CRL, 2 a document). What is not DER must come back unchanged; DER that converts must
// give PEM blocks of the kind that OpenSSL reads back, one per certificate decoded; a refusal must
// name the file.
#include "CollateralForms.h"
#include "FuzzSupport.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

namespace host = movra::zuv::host;

namespace {

constexpr std::string_view NAME = "fuzz.pem";

struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct X509Free {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
struct CrlFree {
    void operator()(X509_CRL* crl) const { X509_CRL_free(crl); }
};

bool looksLikeDer(std::string_view text)
{
    return !text.empty() && static_cast<uint8_t>(text.front()) == 0x30 &&
           text.find("-----BEGIN") == std::string_view::npos;
}

// The number of PEM blocks OpenSSL reads back from text, each of the kind asked for; -1 when a block
// does not read or something follows the last one.
int blocksReadBack(const std::string& text, host::CollateralItemKind kind)
{
    const std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
    int count = 0;
    while (BIO_pending(bio.get()) > 0) {
        const bool read =
            kind == host::CollateralItemKind::Crl
                ? std::unique_ptr<X509_CRL, CrlFree>(PEM_read_bio_X509_CRL(bio.get(), nullptr, nullptr, nullptr)) !=
                      nullptr
                : std::unique_ptr<X509, X509Free>(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) != nullptr;
        if (!read) {
            ERR_clear_error();
            return -1;
        }
        ++count;
    }
    return count;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto [mode, content] = movra::zuv::fuzz::splitMode(data, size);
    constexpr host::CollateralItemKind KINDS[] = {host::CollateralItemKind::CertificateChain,
                                                  host::CollateralItemKind::Crl, host::CollateralItemKind::Document,
                                                  host::CollateralItemKind::CertificateChain};
    const host::CollateralItemKind kind = KINDS[mode & 3];
    const auto text = host::collateralItemText(content, kind, NAME);
    const std::string_view input(reinterpret_cast<const char*>(content.data()), content.size());
    if (kind == host::CollateralItemKind::Document || !looksLikeDer(input)) {
        if (!text.ok() || text.value() != input) {
            std::abort();
        }
        return 0;
    }
    if (!text.ok()) {
        if (text.error().kind != host::ErrorKind::FileUnreadable && text.error().kind != host::ErrorKind::OutOfMemory) {
            std::abort();
        }
        if (text.error().kind == host::ErrorKind::FileUnreadable &&
            !text.error().message.starts_with(std::string(NAME) + ": neither PEM text nor DER")) {
            std::abort();
        }
        return 0;
    }
    const int blocks = blocksReadBack(text.value(), kind);
    if (blocks < 1 || (kind == host::CollateralItemKind::Crl && blocks != 1)) {
        std::abort();
    }
    return 0;
}
