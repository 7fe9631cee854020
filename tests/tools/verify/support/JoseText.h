// What the tests of signed results read them with, apart from the code under test: base64url
// decoding, a token's three parts, and keys written as PEM by OpenSSL.
#pragma once

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace movra::zuv::verifytest {

inline std::string fromBase64Url(std::string_view text)
{
    constexpr std::string_view ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string bytes;
    uint32_t bits = 0;
    int count = 0;
    for (const char c : text) {
        const size_t value = ALPHABET.find(c);
        if (value == std::string_view::npos) {
            throw std::runtime_error("not base64url: " + std::string(text));
        }
        bits = (bits << 6) | static_cast<uint32_t>(value);
        count += 6;
        if (count >= 8) {
            count -= 8;
            bytes += static_cast<char>((bits >> count) & 0xFF);
        }
    }
    return bytes;
}

// A compact JWS as its decoded header, decoded payload and signing input.
struct TokenParts {
    std::string header;
    std::string payload;
    std::string signingInput;
    std::string signature;
};

inline TokenParts tokenParts(std::string_view token)
{
    const size_t first = token.find('.');
    const size_t second = token.find('.', first + 1);
    if (second == std::string_view::npos || token.find('.', second + 1) != std::string_view::npos) {
        throw std::runtime_error("not a compact JWS: " + std::string(token));
    }
    return {fromBase64Url(token.substr(0, first)), fromBase64Url(token.substr(first + 1, second - first - 1)),
            std::string(token.substr(0, second)), fromBase64Url(token.substr(second + 1))};
}

// The PEM that OpenSSL writes for key: its private key (PKCS #8) or its public key (SubjectPublicKeyInfo).
inline std::string pemOf(EVP_PKEY* key, bool privateKey)
{
    std::unique_ptr<BIO, decltype(&BIO_free)> out(BIO_new(BIO_s_mem()), BIO_free);
    if (privateKey) {
        PEM_write_bio_PrivateKey(out.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
    } else {
        PEM_write_bio_PUBKEY(out.get(), key);
    }
    char* data = nullptr;
    const long size = BIO_get_mem_data(out.get(), &data);
    return std::string(data, static_cast<size_t>(size));
}

} // namespace movra::zuv::verifytest
