#include "attestationlibrary/verifiers/SignaturePrimitives.h"
#include "attestationparsers/ParseReuse.h"
#include "testpki/KeyPair.h"

#include <gtest/gtest.h>

namespace {

using namespace movra::zuv::kivo;
using movra::zuv::testpki::Bytes;
using movra::zuv::testpki::KeyPair;
using movra::zuv::tolm::parser::ParseReuseScope;

const Bytes message{'q', 'u', 'o', 't', 'e'};

TEST(SignaturePrimitives, Sha256OfAKnownText)
{
    const Bytes abc{'a', 'b', 'c'};
    const Bytes digest = sha256(abc);
    ASSERT_EQ(digest.size(), 32u);
    EXPECT_EQ(digest[0], 0xBA);
    EXPECT_EQ(digest[31], 0xAD);
}

TEST(SignaturePrimitives, RawAndDerSignaturesOfOneKeyVerify)
{
    const KeyPair key = KeyPair::generate();
    const auto fromRaw = publicKeyFromRaw(key.publicKeyRaw());
    const auto fromCertificate = publicKeyFromCertificateBytes(key.publicKeyUncompressed());
    ASSERT_TRUE(fromRaw && fromCertificate);

    const Bytes raw = key.signRaw(message);
    EXPECT_TRUE(verifyRawSignature(raw, message, fromRaw->get()));
    EXPECT_TRUE(verifyDerSignature(key.signDer(message), message, fromCertificate->get()));
    EXPECT_TRUE(verifyDerSignature(rawSignatureToDer(raw), message, fromRaw->get()));

    Bytes otherMessage = message;
    otherMessage.back() ^= 1;
    EXPECT_FALSE(verifyRawSignature(raw, otherMessage, fromRaw->get()));
    const auto otherKey = publicKeyFromRaw(KeyPair::generate().publicKeyRaw());
    EXPECT_FALSE(verifyRawSignature(raw, message, otherKey->get()));
}

TEST(SignaturePrimitives, RawSignatureOfAnotherLengthIsFalse)
{
    const KeyPair key = KeyPair::generate();
    const auto publicKey = publicKeyFromRaw(key.publicKeyRaw());
    Bytes raw = key.signRaw(message);
    raw.push_back(0);
    EXPECT_FALSE(verifyRawSignature(raw, message, publicKey->get()));
    raw.resize(63);
    EXPECT_FALSE(verifyRawSignature(raw, message, publicKey->get()));
    EXPECT_TRUE(rawSignatureToDer(raw).empty());
}

TEST(SignaturePrimitives, KeysThatAreNoPointOfTheCurveGiveNoKey)
{
    Bytes offCurve = KeyPair::generate().publicKeyRaw();
    offCurve[63] ^= 1;
    const Bytes fieldPrimeX = [] {
        Bytes k(64, 0xFF); // X = 2^256 - 1 is not below the field prime
        return k;
    }();
    EXPECT_FALSE(publicKeyFromRaw(offCurve));
    EXPECT_FALSE(publicKeyFromRaw(Bytes(64, 0)));
    EXPECT_FALSE(publicKeyFromRaw(fieldPrimeX));
    EXPECT_FALSE(publicKeyFromRaw(Bytes(63, 1)));
    EXPECT_FALSE(publicKeyFromCertificateBytes(Bytes(64, 4)));
    EXPECT_FALSE(verifyDerSignature(Bytes{0x30, 0x00}, message, nullptr));
}

TEST(SignaturePrimitives, CertificateKeyBytesSkipTheirFirstByteUnread)
{
    const KeyPair key = KeyPair::generate();
    Bytes bytes = key.publicKeyUncompressed();
    bytes[0] = 0x77;
    const auto publicKey = publicKeyFromCertificateBytes(bytes);
    ASSERT_TRUE(publicKey);
    EXPECT_TRUE(verifyRawSignature(key.signRaw(message), message, publicKey->get()));
}

TEST(SignaturePrimitives, InsideAReuseScopeOneKeyIsSharedForTheSameBytes)
{
    const KeyPair key = KeyPair::generate();
    const Bytes signature = key.signRaw(message);
    std::optional<movra::zuv::openssl::EvpPkeyPtr> outlivesTheScope;
    {
        const ParseReuseScope scope;
        const auto first = publicKeyFromRaw(key.publicKeyRaw());
        const auto again = publicKeyFromRaw(key.publicKeyRaw());
        Bytes certificateBytes = key.publicKeyUncompressed();
        certificateBytes[0] = 0x77;
        const auto fromCertificate = publicKeyFromCertificateBytes(certificateBytes);
        const auto other = publicKeyFromRaw(KeyPair::generate().publicKeyRaw());
        ASSERT_TRUE(first && again && fromCertificate && other);
        EXPECT_EQ(first->get(), again->get());
        EXPECT_EQ(first->get(), fromCertificate->get());
        EXPECT_NE(first->get(), other->get());
        EXPECT_TRUE(verifyRawSignature(signature, message, again->get()));
        EXPECT_FALSE(verifyRawSignature(signature, message, other->get()));

        Bytes offCurve = key.publicKeyRaw();
        offCurve[63] ^= 1;
        EXPECT_FALSE(publicKeyFromRaw(offCurve));
        EXPECT_FALSE(publicKeyFromRaw(offCurve));
        outlivesTheScope = publicKeyFromRaw(key.publicKeyRaw());
    }
    ASSERT_TRUE(outlivesTheScope);
    EXPECT_TRUE(verifyRawSignature(signature, message, outlivesTheScope->get()));
    // Outside every scope each call builds its own key.
    const auto first = publicKeyFromRaw(key.publicKeyRaw());
    const auto again = publicKeyFromRaw(key.publicKeyRaw());
    ASSERT_TRUE(first && again);
    EXPECT_NE(first->get(), again->get());
    EXPECT_NE(first->get(), outlivesTheScope->get());
}

TEST(SignaturePrimitives, RawToDerDropsLeadingZerosOfSmallIntegers)
{
    Bytes raw(64, 0);
    raw[31] = 1;    // r = 1
    raw[32] = 0x80; // s has its top bit set: DER adds a zero byte
    const Bytes der = rawSignatureToDer(raw);
    const Bytes expected = {0x30, 0x26, 0x02, 0x01, 0x01, 0x02, 0x21, 0x00, 0x80};
    ASSERT_EQ(der.size(), 40u);
    EXPECT_EQ(Bytes(der.begin(), der.begin() + 9), expected);
}

} // namespace
