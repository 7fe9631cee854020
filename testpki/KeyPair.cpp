/*
 * Holds an OpenSSL EC key for the test PKI and turns its operations into plain byte vectors and
 * PEM text. Copies of a KeyPair share one reference-counted EVP_PKEY. Raw signatures take the path
 * signRaw, signDer, derSignatureToRaw, and a failed check in require surfaces as
 * std::runtime_error.
 */
#include "testpki/KeyPair.h"

#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/pem.h>

#include <stdexcept>

namespace movra::zuv::testpki {

namespace {

void require(bool condition, const char* what)
{
    if (!condition) {
        throw std::runtime_error(std::string("test PKI: ") + what);
    }
}

} // namespace

// Takes ownership of key: the last copy to go frees it, so callers must not free it themselves.
KeyPair::KeyPair(EVP_PKEY* key) : key_(key, EVP_PKEY_free) {}

KeyPair KeyPair::generate()
{
    EVP_PKEY* key = EVP_EC_gen("P-256");
    require(key != nullptr, "EC key generation failed");
    return KeyPair(key);
}

KeyPair KeyPair::fromPrivateKeyPem(const std::string& pem)
{
    openssl::BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    EVP_PKEY* key = bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr;
    require(key != nullptr, "private key PEM does not decode");
    // Wrapped before the type check, so that the key is freed if the check throws.
    KeyPair pair(key);
    require(EVP_PKEY_is_a(key, "EC") == 1, "private key is not an EC key");
    return pair;
}

Bytes KeyPair::publicKeyUncompressed() const
{
    // One prefix byte plus 32 bytes each for X and Y; a compressed point would fail the length
    // check below.
    Bytes point(65);
    size_t length = 0;
    require(EVP_PKEY_get_octet_string_param(key_.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size(), &length) ==
                    1 &&
                length == 65 && point[0] == 0x04,
            "public key export failed");
    return point;
}

Bytes KeyPair::publicKeyRaw() const
{
    const Bytes point = publicKeyUncompressed();
    return Bytes(point.begin() + 1, point.end());
}

Bytes KeyPair::signDer(std::span<const uint8_t> data) const
{
    openssl::EvpMdCtxPtr context(EVP_MD_CTX_new());
    require(context != nullptr, "digest context");
    require(EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key_.get()) == 1, "sign init");
    size_t length = 0;
    // With a null buffer this reports only the maximum size. A DER signature varies in length, so
    // the vector is cut to the real length after signing.
    require(EVP_DigestSign(context.get(), nullptr, &length, data.data(), data.size()) == 1, "sign size");
    Bytes signature(length);
    require(EVP_DigestSign(context.get(), signature.data(), &length, data.data(), data.size()) == 1, "sign");
    signature.resize(length);
    return signature;
}

Bytes KeyPair::signRaw(std::span<const uint8_t> data) const
{
    return derSignatureToRaw(signDer(data));
}

std::string KeyPair::privateKeyPem() const
{
    openssl::BioPtr bio(BIO_new(BIO_s_mem()));
    require(bio && PEM_write_bio_PrivateKey(bio.get(), key_.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1,
            "private key export");
    char* text = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &text);
    // The BIO owns the text, so it is copied out before the BIO is freed on return.
    return std::string(text, static_cast<size_t>(length));
}

Bytes derSignatureToRaw(std::span<const uint8_t> der)
{
    const unsigned char* cursor = der.data();
    openssl::EcdsaSigPtr signature(d2i_ECDSA_SIG(nullptr, &cursor, static_cast<long>(der.size())));
    require(signature != nullptr, "DER signature decode");
    const BIGNUM* r = nullptr;
    const BIGNUM* s = nullptr;
    ECDSA_SIG_get0(signature.get(), &r, &s);
    Bytes raw(64);
    // Pads on the left with zeros, so an r of 31 significant bytes gives raw[0] == 0; a number too
    // big for 32 bytes yields -1 and throws.
    require(BN_bn2binpad(r, raw.data(), 32) == 32 && BN_bn2binpad(s, raw.data() + 32, 32) == 32, "r||s");
    return raw;
}

} // namespace movra::zuv::testpki
