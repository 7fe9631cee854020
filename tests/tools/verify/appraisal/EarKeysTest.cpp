// The public side of the signing keys: the JWK thumbprint against a vector computed apart from
// this code, the coordinates against the key's own, the refusals, and the JWK set's shape.
#include "zuv/appraisal/EarKeys.hpp"
#include "host/HostTestSupport.h"
#include "support/JoseText.h"
#include "testpki/KeyPair.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <rapidjson/document.h>

#include <memory>
#include <set>

namespace movra::zuv::verifytest {
namespace {

// A fixed P-256 public key, and its thumbprint computed apart with Python's hashlib over
// {"crv":"P-256","kty":"EC","x":"MKBC...","y":"4Etl..."}.
constexpr std::string_view EXAMPLE_X = "MKBCTNIcKUSDii11ySs3526iDZ8AiTo7Tu6KPAqv7D4";
// Both coordinates are base64url without padding, 43 characters for 32 bytes each. The thumbprint
// below belongs to exactly this pair, so the three constants have to be replaced together.
constexpr std::string_view EXAMPLE_Y = "4Etl6SRW2YiLUrN5vfvVHuhp7x8PxltmWWlbbM4IFyM";
constexpr std::string_view EXAMPLE_THUMBPRINT = "cn-I_WNMClehiVp51i_0VpOENW1upEerA8sEam5hn-s";

using KeyOwner = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

// The example key as OpenSSL reads it from its coordinates, with the SubjectPublicKeyInfo prefix of
// an uncompressed P-256 point.
KeyOwner exampleKey()
{
    // One marker byte and two 32-byte coordinates make a point of 65 bytes.
    const std::string point = "\x04" + fromBase64Url(EXAMPLE_X) + fromBase64Url(EXAMPLE_Y);
    // The length 26 has to be given because the prefix ends in a zero byte: a string built from
    // the bare literal would stop there and lose it. With the 65-byte point the whole encoding is
    // 91 bytes.
    std::string der = std::string("\x30\x59\x30\x13\x06\x07\x2a\x86\x48\xce\x3d\x02\x01\x06\x08\x2a\x86\x48\xce\x3d"
                                  "\x03\x01\x07\x03\x42\x00",
                                  26) +
                      point;
    // d2i_PUBKEY moves the pointer it is given past what it read, so it gets this cursor and not
    // the string's own pointer.
    const auto* cursor = reinterpret_cast<const unsigned char*>(der.data());
    // The result is null when OpenSSL can't parse the bytes, so the caller has to test the owner
    // before using the key.
    return KeyOwner(d2i_PUBKEY(nullptr, &cursor, static_cast<long>(der.size())), EVP_PKEY_free);
}

// Writes the key as PKCS#8 PEM encrypted under a fixed pass phrase. The key itself may be a good
// P-256 one, so that a refusal can come from the encryption alone.
std::string encryptedPem(EVP_PKEY* key)
{
    std::unique_ptr<BIO, decltype(&BIO_free)> out(BIO_new(BIO_s_mem()), BIO_free);
    char passphrase[] = "a pass phrase";
    // The pass phrase is an array, so sizeof counts its terminating zero; taking one off leaves
    // the 13 characters of the text.
    PEM_write_bio_PKCS8PrivateKey(out.get(), key, EVP_aes_256_cbc(), passphrase, sizeof passphrase - 1, nullptr,
                                  nullptr);
    char* data = nullptr;
    const long size = BIO_get_mem_data(out.get(), &data);
    // The data still belongs to the memory BIO and has no terminating zero, so it is copied by
    // size before the BIO is freed on return.
    return std::string(data, static_cast<size_t>(size));
}

TEST(EarKeys, TheThumbprintOfTheExampleKeyIsTheOneComputedApart)
{
    // The thumbprint function is tested on the bare coordinates first, then through a PEM key, so
    // a failure shows whether hashing or key reading is at fault.
    EXPECT_EQ(appraisal::ecThumbprint(EXAMPLE_X, EXAMPLE_Y), EXAMPLE_THUMBPRINT);
    const KeyOwner key = exampleKey();
    ASSERT_TRUE(key);
    const auto read = appraisal::readEarPublicKey(pemOf(key.get(), false));
    ASSERT_TRUE(read.ok()) << read.error().message;
    // Compares x, y and kid in one step; the coordinates must come back as the same unpadded text
    // they were given as.
    EXPECT_EQ(read.value(), (appraisal::EarPublicKey{std::string(EXAMPLE_X), std::string(EXAMPLE_Y),
                                                     std::string(EXAMPLE_THUMBPRINT)}));
}

TEST(EarKeys, APrivateKeyAndItsPublicKeyGiveTheKeysOwnCoordinates)
{
    // Keys whose coordinates start with zero bytes come out at full length too, so try a few.
    for (int i = 0; i < 8; ++i) {
        const testpki::KeyPair pair = testpki::KeyPair::generate();
        const auto fromPrivate = appraisal::readEarPublicKey(pair.privateKeyPem());
        const auto fromPublic = appraisal::readEarPublicKey(pemOf(pair.get(), false));
        ASSERT_TRUE(fromPrivate.ok()) << fromPrivate.error().message;
        ASSERT_TRUE(fromPublic.ok()) << fromPublic.error().message;
        // A private key PEM holds the public point as well, so both readings have to agree in
        // every field.
        EXPECT_EQ(fromPrivate.value(), fromPublic.value());
        const testpki::Bytes raw = pair.publicKeyRaw();
        // The decoded x followed by y must equal the key's raw bytes. A coordinate that lost a
        // leading zero byte would make the joined text shorter and fail here.
        EXPECT_EQ(fromBase64Url(fromPrivate.value().x) + fromBase64Url(fromPrivate.value().y),
                  std::string(raw.begin(), raw.end()));
        EXPECT_EQ(fromPrivate.value().kid, appraisal::ecThumbprint(fromPrivate.value().x, fromPrivate.value().y));
        // A SHA-256 digest has 32 bytes: ten groups of three give 40 characters and the last two
        // bytes give 3 more, 43 without padding.
        EXPECT_EQ(fromPrivate.value().kid.size(), 43u);
    }
}

TEST(EarKeys, RefusesWhatIsNotAP256KeySayingWhatItIs)
{
    const testpki::KeyPair p256 = testpki::KeyPair::generate();
    // The "EC" key type takes a curve name as a further argument, while ED25519 below takes none.
    const KeyOwner p384(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-384"), EVP_PKEY_free);
    const KeyOwner ed25519(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), EVP_PKEY_free);
    const struct {
        const char* name;
        std::string pem;
        const char* messagePart;
    } cases[] = {
        {"a P-384 private key", pemOf(p384.get(), true), "not an EC key on P-256"},
        {"a P-384 public key", pemOf(p384.get(), false), "not an EC key on P-256"},
        {"an Ed25519 public key", pemOf(ed25519.get(), false), "not an EC key on P-256"},
        {"a certificate", readText(ZUV_SAMPLE_DIR "/trusted_root_ca.pem"), "holds a certificate, not a key"},
        {"an encrypted private key", encryptedPem(p256.get()), "holds an encrypted private key"},
        {"no PEM", "not a key", "holds no PEM private key (unencrypted) or public key"},
        {"nothing", "", "holds no PEM private key (unencrypted) or public key"},
    };
    // Each input has to fail as an invalid argument and with a message that tells the caller what
    // was supplied. Just a part of the message is compared, so the text around it may change.
    for (const auto& c : cases) {
        const auto read = appraisal::readEarPublicKey(c.pem);
        ASSERT_FALSE(read.ok()) << c.name;
        EXPECT_EQ(read.error().kind, host::ErrorKind::InvalidArgument) << c.name;
        EXPECT_NE(read.error().message.find(c.messagePart), std::string::npos)
            << c.name << ": " << read.error().message;
    }
}

TEST(EarKeys, TheSetHoldsEveryKeyInOrderWithTheMembersOfASigningKey)
{
    std::vector<appraisal::EarPublicKey> keys;
    for (int i = 0; i < 3; ++i) {
        // The pairs are fresh and differ from each other, so the comparison by index further down
        // also proves the order of the set.
        keys.push_back(appraisal::readEarPublicKey(testpki::KeyPair::generate().privateKeyPem()).value());
    }
    rapidjson::Document set;
    // Parse copies the strings into the document, so the temporary JSON text may go away after
    // this statement.
    set.Parse(appraisal::jwkSetJson(keys).c_str());
    ASSERT_TRUE(set.IsObject());
    ASSERT_EQ(set.MemberCount(), 1u);
    ASSERT_TRUE(set["keys"].IsArray());
    ASSERT_EQ(set["keys"].Size(), keys.size());
    for (rapidjson::SizeType i = 0; i < set["keys"].Size(); ++i) {
        const rapidjson::Value& jwk = set["keys"][i];
        std::set<std::string> names;
        for (const auto& member : jwk.GetObject()) {
            ASSERT_TRUE(member.value.IsString()) << member.name.GetString();
            names.insert(member.name.GetString());
        }
        // The comparison is exact, so an extra member, such as the private part "d", fails the
        // test just as a missing one does.
        EXPECT_EQ(names, (std::set<std::string>{"kty", "crv", "alg", "use", "kid", "x", "y"}));
        EXPECT_STREQ(jwk["kty"].GetString(), "EC");
        EXPECT_STREQ(jwk["crv"].GetString(), "P-256");
        EXPECT_STREQ(jwk["alg"].GetString(), "ES256");
        EXPECT_STREQ(jwk["use"].GetString(), "sig");
        EXPECT_EQ(jwk["kid"].GetString(), keys[i].kid);
        EXPECT_EQ(jwk["x"].GetString(), keys[i].x);
        EXPECT_EQ(jwk["y"].GetString(), keys[i].y);
    }
    // The discovery document's key is the set's first member, written the same way.
    EXPECT_EQ(appraisal::jwkSetJson(std::span(keys.data(), 1)),
              R"({"keys":[)" + appraisal::publicJwkJson(keys[0]) + "]}");
    // With no keys the result is still a complete JWK set whose array is empty.
    EXPECT_EQ(appraisal::jwkSetJson({}), R"({"keys":[]})");
}

} // namespace
} // namespace movra::zuv::verifytest
