#include "zuv/appraisal/EarKeys.hpp"

#include "EarSigning.h"
#include "host/Guarded.h"
#include "host/JsonWriting.h"
#include "opensslhelpers/PemPassphrase.h"

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <array>
#include <limits>

namespace movra::zuv::appraisal {

namespace {

constexpr size_t COORDINATE_SIZE = 32;

// A coordinate of the key's public point, big-endian and padded to 32 bytes.
bool coordinate(const EVP_PKEY& key, const char* name, std::array<uint8_t, COORDINATE_SIZE>& bytes)
{
    BIGNUM* found = nullptr;
    if (EVP_PKEY_get_bn_param(&key, name, &found) != 1) {
        return false;
    }
    const openssl::BignumPtr value(found);
    return BN_bn2binpad(value.get(), bytes.data(), static_cast<int>(bytes.size())) == static_cast<int>(bytes.size());
}

openssl::EvpPkeyPtr readPemKey(std::string_view pem, bool privateKey)
{
    const openssl::BioPtr in(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    if (!in) {
        return nullptr;
    }
    return openssl::EvpPkeyPtr(privateKey
                                   ? PEM_read_bio_PrivateKey(in.get(), nullptr, openssl::refusePemPassphrase, nullptr)
                                   : PEM_read_bio_PUBKEY(in.get(), nullptr, openssl::refusePemPassphrase, nullptr));
}

// What a text that holds no usable key holds instead, for the refusal.
std::string notAKey(std::string_view pem)
{
    if (pem.find("-----BEGIN CERTIFICATE-----") != std::string_view::npos) {
        return "the file holds a certificate, not a key: give its public key "
               "(openssl x509 -pubkey -noout -in CERT.pem)";
    }
    if (pem.find("-----BEGIN ENCRYPTED PRIVATE KEY-----") != std::string_view::npos ||
        pem.find("Proc-Type: 4,ENCRYPTED") != std::string_view::npos) {
        return "the file holds an encrypted private key; give it unencrypted, or its public key";
    }
    return "the file holds no PEM private key (unencrypted) or public key";
}

} // namespace

host::Result<EarPublicKey> earPublicKeyOf(const EVP_PKEY& key)
{
    std::array<uint8_t, COORDINATE_SIZE> x{};
    std::array<uint8_t, COORDINATE_SIZE> y{};
    if (!coordinate(key, OSSL_PKEY_PARAM_EC_PUB_X, x) || !coordinate(key, OSSL_PKEY_PARAM_EC_PUB_Y, y)) {
        ERR_clear_error();
        return host::invalidArgument("the key's public point could not be read");
    }
    EarPublicKey publicKey{base64Url(x), base64Url(y), {}};
    publicKey.kid = ecThumbprint(publicKey.x, publicKey.y);
    return publicKey;
}

std::string ecThumbprint(std::string_view x, std::string_view y)
{
    const std::string required =
        R"({"crv":"P-256","kty":"EC","x":")" + std::string(x) + R"(","y":")" + std::string(y) + R"("})";
    std::array<uint8_t, 32> digest{};
    unsigned int size = 0;
    if (EVP_Digest(required.data(), required.size(), digest.data(), &size, EVP_sha256(), nullptr) != 1 ||
        size != digest.size()) {
        ERR_clear_error();
        throw std::bad_alloc();
    }
    return base64Url(digest);
}

host::Result<EarPublicKey> readEarPublicKey(std::string_view pem) noexcept
{
    return host::guarded<EarPublicKey>([&]() -> host::Result<EarPublicKey> {
        if (pem.size() > static_cast<size_t>(std::numeric_limits<int>::max())) {
            return host::invalidArgument("the key file is too large");
        }
        openssl::EvpPkeyPtr key = readPemKey(pem, true);
        if (!key) {
            key = readPemKey(pem, false);
        }
        ERR_clear_error();
        if (!key) {
            return host::invalidArgument(notAKey(pem));
        }
        if (!isP256(*key)) {
            return host::invalidArgument("the key is not an EC key on P-256 (ES256 needs one)");
        }
        return earPublicKeyOf(*key);
    });
}

namespace {

void jwk(host::json::Writer& writer, const EarPublicKey& key)
{
    writer.StartObject();
    host::json::member(writer, "kty", "EC");
    host::json::member(writer, "crv", "P-256");
    host::json::member(writer, "alg", "ES256");
    host::json::member(writer, "use", "sig");
    host::json::member(writer, "kid", key.kid);
    host::json::member(writer, "x", key.x);
    host::json::member(writer, "y", key.y);
    writer.EndObject();
}

} // namespace

std::string publicJwkJson(const EarPublicKey& key)
{
    rapidjson::StringBuffer buffer;
    host::json::Writer writer(buffer);
    jwk(writer, key);
    return host::json::finished(buffer);
}

std::string jwkSetJson(std::span<const EarPublicKey> keys)
{
    rapidjson::StringBuffer buffer;
    host::json::Writer writer(buffer);
    writer.StartObject();
    host::json::text(writer, "keys");
    writer.StartArray();
    for (const EarPublicKey& key : keys) {
        jwk(writer, key);
    }
    writer.EndArray();
    writer.EndObject();
    return host::json::finished(buffer);
}

} // namespace movra::zuv::appraisal
