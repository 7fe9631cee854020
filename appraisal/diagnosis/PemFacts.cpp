/*
 * Pulls single facts out of PEM text for a diagnosis, by OpenSSL parsing or by plain text search.
 * The parsing functions read from a memory BIO and then clear OpenSSL's error queue, because a
 * failed read leaves entries there that later code on the thread could take for its own. Text that
 * does not parse gives nullopt.
 */
#include "appraisal/diagnosis/PemFacts.h"

#include "opensslhelpers/OpensslText.h"
#include "opensslhelpers/OpensslTypes.h"
#include "zuv/host/HexText.hpp"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <array>
#include <span>

namespace movra::zuv::appraisal::diagnosis {

namespace {

constexpr std::string_view BEGIN_CERTIFICATE = "-----BEGIN CERTIFICATE-----";
constexpr std::string_view END_CERTIFICATE = "-----END CERTIFICATE-----";

} // namespace

std::optional<std::string> lastCertificateFingerprint(std::string_view pemChain)
{
    const openssl::BioPtr in = openssl::memoryBio(pemChain);
    openssl::X509Ptr last;
    // A failed read is also how the end of the text shows itself, so the loop ends on null and
    // `last` keeps the certificate read before it.
    while (in) {
        openssl::X509Ptr next(PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr));
        if (!next) {
            break;
        }
        last = std::move(next);
    }
    ERR_clear_error();
    unsigned char* der = nullptr;
    // With a null `der`, i2d_X509 allocates the buffer itself, so it has to be released with
    // OPENSSL_free, and before the result of the digest is tested.
    const int size = last ? i2d_X509(last.get(), &der) : -1;
    if (size <= 0) {
        return std::nullopt;
    }
    std::array<uint8_t, EVP_MAX_MD_SIZE> digest{};
    unsigned int digestSize = 0;
    const bool digested =
        EVP_Digest(der, static_cast<size_t>(size), digest.data(), &digestSize, EVP_sha256(), nullptr) == 1;
    OPENSSL_free(der);
    if (!digested) {
        return std::nullopt;
    }
    return host::toHex(std::span(digest.data(), digestSize));
}

std::optional<std::string> firstCertificateIssuerName(std::string_view pemChain)
{
    const openssl::BioPtr in = openssl::memoryBio(pemChain);
    const openssl::X509Ptr first(in ? PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr) : nullptr);
    ERR_clear_error();
    return first ? openssl::commonName(X509_get_issuer_name(first.get())) : std::nullopt;
}

std::optional<std::string> crlIssuerName(std::string_view pemCrl)
{
    const openssl::BioPtr in = openssl::memoryBio(pemCrl);
    const openssl::X509CrlPtr crl(in ? PEM_read_bio_X509_CRL(in.get(), nullptr, nullptr, nullptr) : nullptr);
    ERR_clear_error();
    return crl ? openssl::commonName(X509_CRL_get_issuer(crl.get())) : std::nullopt;
}

std::string firstCertificateBlock(std::string_view pemChain)
{
    const size_t begin = pemChain.find(BEGIN_CERTIFICATE);
    // Searching from `begin` ignores an END line that stands before it. A missing BEGIN passes its
    // npos on, so one test covers both.
    const size_t end = begin == std::string_view::npos ? begin : pemChain.find(END_CERTIFICATE, begin);
    if (end == std::string_view::npos) {
        return {};
    }
    return std::string(pemChain.substr(begin, end + END_CERTIFICATE.size() - begin)) + "\n";
}

bool looksLikeDer(std::string_view text) noexcept
{
    // 0x30 is also the character '0', so the first byte alone would not tell DER from PEM with
    // text before it.
    return !text.empty() && static_cast<uint8_t>(text[0]) == 0x30 && text.find("-----BEGIN") == std::string_view::npos;
}

} // namespace movra::zuv::appraisal::diagnosis
