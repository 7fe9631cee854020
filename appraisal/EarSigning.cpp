#include "EarSigning.h"

#include "host/Guarded.h"
#include "opensslhelpers/PemPassphrase.h"

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/pem.h>

#include <limits>

namespace movra::zuv::appraisal {

void appendBase64Url(std::string& text, std::span<const uint8_t> bytes)
{
    constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    text.reserve(text.size() + (bytes.size() * 4 + 2) / 3);
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const uint32_t group = (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        for (const int shift : {18, 12, 6, 0}) {
            text += ALPHABET[(group >> shift) & 0x3F];
        }
    }
    const size_t rest = bytes.size() - i;
    if (rest > 0) {
        const uint32_t group = (uint32_t{bytes[i]} << 16) | (rest == 2 ? uint32_t{bytes[i + 1]} << 8 : 0);
        text += ALPHABET[(group >> 18) & 0x3F];
        text += ALPHABET[(group >> 12) & 0x3F];
        if (rest == 2) {
            text += ALPHABET[(group >> 6) & 0x3F];
        }
    }
}

void appendBase64Url(std::string& text, std::string_view bytes)
{
    appendBase64Url(text, std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

std::string base64Url(std::span<const uint8_t> bytes)
{
    std::string text;
    appendBase64Url(text, bytes);
    return text;
}

std::string base64Url(std::string_view text)
{
    return base64Url(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

bool isP256(const EVP_PKEY& key)
{
    char group[64] = {};
    size_t groupLength = 0;
    const bool p256 =
        EVP_PKEY_is_a(&key, "EC") &&
        EVP_PKEY_get_utf8_string_param(&key, OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group, &groupLength) == 1 &&
        std::string_view(group, groupLength) == "prime256v1";
    ERR_clear_error();
    return p256;
}

host::Result<openssl::EvpPkeyPtr> readP256SigningKey(std::string_view pem)
{
    if (pem.size() > static_cast<size_t>(std::numeric_limits<int>::max())) {
        return host::invalidArgument("the signing key file is too large");
    }
    const openssl::BioPtr in(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    openssl::EvpPkeyPtr key(in ? PEM_read_bio_PrivateKey(in.get(), nullptr, openssl::refusePemPassphrase, nullptr)
                               : nullptr);
    ERR_clear_error();
    if (!key) {
        return host::invalidArgument("the signing key holds no unencrypted PEM private key");
    }
    if (!isP256(*key)) {
        return host::invalidArgument("the signing key is not an EC key on P-256 (ES256 needs one)");
    }
    return key;
}

host::Result<std::array<uint8_t, 64>> signEs256(EVP_PKEY& key, std::string_view input)
{
    const openssl::EvpMdCtxPtr context(EVP_MD_CTX_new());
    size_t derSize = 0;
    if (!context || EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, &key) != 1 ||
        EVP_DigestSign(context.get(), nullptr, &derSize, reinterpret_cast<const unsigned char*>(input.data()),
                       input.size()) != 1) {
        ERR_clear_error();
        return host::Error{host::ErrorKind::UnexpectedAnswer, 0, "the result could not be signed"};
    }
    std::string der(derSize, '\0');
    unsigned char* derBytes = reinterpret_cast<unsigned char*>(der.data());
    if (EVP_DigestSign(context.get(), derBytes, &derSize, reinterpret_cast<const unsigned char*>(input.data()),
                       input.size()) != 1) {
        ERR_clear_error();
        return host::Error{host::ErrorKind::UnexpectedAnswer, 0, "the result could not be signed"};
    }
    const unsigned char* cursor = derBytes;
    const openssl::EcdsaSigPtr signature(d2i_ECDSA_SIG(nullptr, &cursor, static_cast<long>(derSize)));
    std::array<uint8_t, 64> raw{};
    if (!signature || BN_bn2binpad(ECDSA_SIG_get0_r(signature.get()), raw.data(), 32) != 32 ||
        BN_bn2binpad(ECDSA_SIG_get0_s(signature.get()), raw.data() + 32, 32) != 32) {
        ERR_clear_error();
        return host::Error{host::ErrorKind::UnexpectedAnswer, 0, "the result's signature could not be converted"};
    }
    return raw;
}

} // namespace movra::zuv::appraisal
