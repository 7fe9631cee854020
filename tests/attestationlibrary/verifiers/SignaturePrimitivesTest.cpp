/*
 * Tests SHA-256 hashing, building public keys from bytes, checking raw (r || s) and DER
 * signatures, and converting the first form into the second. A typical test generates a key pair,
 * signs one shared message and feeds the signature and the key's bytes back through these
 * functions. Other tests cover state that outlives a single call: a call cache that shares keys,
 * what a thread keeps for its last key, and the OpenSSL library context that is the default at
 * that moment.
 */
#include "attestationlibrary/verifiers/SignaturePrimitives.h"
#include "attestationparsers/VerifyCallCache.h"
#include "opensslhelpers/OpensslTypes.h"
#include "support/OpensslAllocations.h"
#include "testpki/KeyPair.h"

#include <gtest/gtest.h>
#include <openssl/ecdsa.h>
#include <openssl/provider.h>

#include <thread>

namespace {

using namespace movra::zuv::kivo;
using movra::zuv::testpki::Bytes;
using movra::zuv::testpki::KeyPair;
using movra::zuv::testsupport::opensslAllocationsAreCounted;
using movra::zuv::testsupport::opensslAllocationsDuring;
using movra::zuv::tolm::parser::VerifyCallCache;

using ProviderPtr = movra::zuv::openssl::Owner<OSSL_PROVIDER, OSSL_PROVIDER_unload>;

// The checks take this unhashed and hash it themselves; only verifyDerSignatureOverDigest is given
// its SHA-256 instead.
const Bytes message{'q', 'u', 'o', 't', 'e'};

TEST(SignaturePrimitives, Sha256OfAKnownText)
{
    const Bytes abc{'a', 'b', 'c'};
    const Bytes digest = sha256(abc);
    // Asserted rather than expected, because the two reads below would run past the end of a
    // shorter digest.
    ASSERT_EQ(digest.size(), 32u);
    EXPECT_EQ(digest[0], 0xBA);
    EXPECT_EQ(digest[31], 0xAD);
}

TEST(SignaturePrimitives, RawAndDerSignaturesOfOneKeyVerify)
{
    // One key is built by two routes: from the 64 bytes X || Y, and from the uncompressed point,
    // which has one more byte in front of them.
    const KeyPair key = KeyPair::generate();
    const auto fromRaw = publicKeyFromRaw(key.publicKeyRaw());
    const auto fromCertificate = publicKeyFromCertificateBytes(key.publicKeyUncompressed());
    ASSERT_TRUE(fromRaw && fromCertificate);

    const Bytes raw = key.signRaw(message);
    EXPECT_TRUE(verifyRawSignature(raw, message, fromRaw->get()));
    EXPECT_TRUE(verifyDerSignature(key.signDer(message), message, fromCertificate->get()));
    EXPECT_TRUE(verifyDerSignature(rawSignatureToDer(raw), message, fromRaw->get()));

    Bytes otherMessage = message;
    // Flipping the lowest bit turns the final 'e' (0x65) into 'd' (0x64), so a well-formed
    // signature now meets another hash.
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
    // A raw signature is exactly 64 bytes: this makes 65, and the resize below cuts it to 63,
    // which also drops the last byte of s.
    raw.push_back(0);
    EXPECT_FALSE(verifyRawSignature(raw, message, publicKey->get()));
    raw.resize(63);
    EXPECT_FALSE(verifyRawSignature(raw, message, publicKey->get()));
    // The converter reports a wrong length through an empty result, not an exception.
    EXPECT_TRUE(rawSignatureToDer(raw).empty());
}

TEST(SignaturePrimitives, KeysThatAreNoPointOfTheCurveGiveNoKey)
{
    Bytes offCurve = KeyPair::generate().publicKeyRaw();
    // For one X the curve has at most two points, with Y values y and p - y, so changing the
    // lowest bit of Y all but certainly leaves the curve.
    offCurve[63] ^= 1;
    const Bytes fieldPrimeX = [] {
        Bytes k(64, 0xFF); // X = 2^256 - 1 is not below the field prime
        return k;
    }();
    EXPECT_FALSE(publicKeyFromRaw(offCurve));
    EXPECT_FALSE(publicKeyFromRaw(Bytes(64, 0)));
    EXPECT_FALSE(publicKeyFromRaw(fieldPrimeX));
    // Wrong lengths: the raw form needs 64 bytes and the certificate form 65, so 64 bytes of 04
    // are one short although they begin with the usual marker.
    EXPECT_FALSE(publicKeyFromRaw(Bytes(63, 1)));
    EXPECT_FALSE(publicKeyFromCertificateBytes(Bytes(64, 4)));
    // A null key gives false; the signature is an empty SEQUENCE, without r or s.
    EXPECT_FALSE(verifyDerSignature(Bytes{0x30, 0x00}, message, nullptr));
}

TEST(SignaturePrimitives, CertificateKeyBytesSkipTheirFirstByteUnread)
{
    const KeyPair key = KeyPair::generate();
    Bytes bytes = key.publicKeyUncompressed();
    // An uncompressed point normally starts with 04. The key still works with another byte there,
    // so a caller that cares about the marker has to check it itself.
    bytes[0] = 0x77;
    const auto publicKey = publicKeyFromCertificateBytes(bytes);
    ASSERT_TRUE(publicKey);
    EXPECT_TRUE(verifyRawSignature(key.signRaw(message), message, publicKey->get()));
}

TEST(SignaturePrimitives, WithACallCacheOneKeyIsSharedForTheSameBytes)
{
    const KeyPair key = KeyPair::generate();
    const Bytes signature = key.signRaw(message);
    // Declared outside the inner block so that a key obtained through the cache is still held when
    // the cache is destroyed.
    std::optional<movra::zuv::openssl::EvpPkeyPtr> outlivesTheCache;
    {
        VerifyCallCache cache;
        const auto first = publicKeyFromRaw(key.publicKeyRaw(), &cache);
        const auto again = publicKeyFromRaw(key.publicKeyRaw(), &cache);
        Bytes certificateBytes = key.publicKeyUncompressed();
        // With a different first byte, the equal pointers below show that sharing goes by the 64
        // bytes after it and not by the whole input.
        certificateBytes[0] = 0x77;
        const auto fromCertificate = publicKeyFromCertificateBytes(certificateBytes, &cache);
        const auto other = publicKeyFromRaw(KeyPair::generate().publicKeyRaw(), &cache);
        ASSERT_TRUE(first && again && fromCertificate && other);
        EXPECT_EQ(first->get(), again->get());
        EXPECT_EQ(first->get(), fromCertificate->get());
        EXPECT_NE(first->get(), other->get());
        EXPECT_TRUE(verifyRawSignature(signature, message, again->get()));
        EXPECT_FALSE(verifyRawSignature(signature, message, other->get()));

        Bytes offCurve = key.publicKeyRaw();
        offCurve[63] ^= 1;
        // Asked twice on purpose: bytes that gave no key must give none again when the same cache
        // has already seen them.
        EXPECT_FALSE(publicKeyFromRaw(offCurve, &cache));
        EXPECT_FALSE(publicKeyFromRaw(offCurve, &cache));
        outlivesTheCache = publicKeyFromRaw(key.publicKeyRaw(), &cache);
    }
    ASSERT_TRUE(outlivesTheCache);
    EXPECT_TRUE(verifyRawSignature(signature, message, outlivesTheCache->get()));
    // Without a cache each call builds its own key.
    const auto first = publicKeyFromRaw(key.publicKeyRaw());
    const auto again = publicKeyFromRaw(key.publicKeyRaw());
    ASSERT_TRUE(first && again);
    // Both keys are alive here, so different pointers mean different objects; the address of a
    // freed key could have been reused.
    EXPECT_NE(first->get(), again->get());
    EXPECT_NE(first->get(), outlivesTheCache->get());
}

// A thread keeps what it set up to verify with the last key it used: checking with that key again
// fetches no algorithm and builds no context, so it takes fewer OpenSSL allocations than a first
// check with a key, which has to set them up. Counted, both on a thread that has verified before.
TEST(SignaturePrimitives, AKeyUsedJustBeforeOnThisThreadIsNotSetUpAgain)
{
    // The comparison at the end says something only if allocations are really being counted.
    ASSERT_TRUE(opensslAllocationsAreCounted());
    const KeyPair warmUp = KeyPair::generate();
    const KeyPair key = KeyPair::generate();
    const auto warmUpKey = publicKeyFromRaw(warmUp.publicKeyRaw());
    const auto publicKey = publicKeyFromRaw(key.publicKeyRaw());
    ASSERT_TRUE(warmUpKey && publicKey);
    // Made before counting starts, so that the counts cover the check and not the conversion.
    const Bytes der = rawSignatureToDer(key.signRaw(message));
    // This gets the thread's one-time setup out of the way and leaves another key as the last one
    // used, so the first counted check still has to set up its own key.
    ASSERT_TRUE(verifyDerSignature(rawSignatureToDer(warmUp.signRaw(message)), message, warmUpKey->get()));

    bool firstVerified = false;
    bool againVerified = false;
    const uint64_t first =
        opensslAllocationsDuring([&] { firstVerified = verifyDerSignature(der, message, publicKey->get()); });
    const uint64_t again =
        opensslAllocationsDuring([&] { againVerified = verifyDerSignature(der, message, publicKey->get()); });
    // A check that gave up early would also allocate little, so the counts can be compared only if
    // both checks succeeded.
    EXPECT_TRUE(firstVerified);
    EXPECT_TRUE(againVerified);
    // Only the order of the two counts is tested, since exact numbers depend on the OpenSSL in
    // use.
    EXPECT_LT(again, first) << "a check with the key of the check before sets up as much as a first one";
}

// What a thread keeps for its last key never answers for another key: checks that alternate
// between keys, on one thread and on several, each give the answer of their own key.
TEST(SignaturePrimitives, ChecksThatAlternateKeysEachUseTheirOwnKey)
{
    const KeyPair alice = KeyPair::generate();
    const KeyPair bob = KeyPair::generate();
    const auto aliceKey = publicKeyFromRaw(alice.publicKeyRaw());
    const auto bobKey = publicKeyFromRaw(bob.publicKeyRaw());
    ASSERT_TRUE(aliceKey && bobKey);
    const Bytes byAlice = alice.signRaw(message);
    const Bytes byBob = bob.signRaw(message);
    std::array<uint8_t, SHA256_SIZE> digest{};
    const Bytes computed = sha256(message);
    ASSERT_EQ(computed.size(), digest.size());
    std::copy(computed.begin(), computed.end(), digest.begin());

    struct Check {
        const char* name;
        const Bytes* signature;
        EVP_PKEY* key;
        bool expected;
    };
    // The order of the rows matters. Neighbouring rows switch the key, the signature or both, two
    // rows in a line repeat the same check, and the last uses Alice's key for Bob's signature
    // right after it accepted hers, so an answer kept from the check before would show.
    const Check checks[] = {
        {"Alice's signature with her key", &byAlice, aliceKey->get(), true},
        {"Alice's signature with Bob's key", &byAlice, bobKey->get(), false},
        {"Bob's signature with his key", &byBob, bobKey->get(), true},
        {"Bob's signature with Alice's key", &byBob, aliceKey->get(), false},
        {"Alice's signature with her key again", &byAlice, aliceKey->get(), true},
        {"Alice's signature with her key, once more", &byAlice, aliceKey->get(), true},
        {"Bob's signature with Alice's key after hers", &byBob, aliceKey->get(), false},
    };
    // Counts wrong answers, each comparison adding 0 or 1. One round makes 7 x 3 = 21 checks, so
    // 20 rounds make 420 on each thread.
    const auto runAll = [&](int rounds) {
        int wrong = 0;
        for (int round = 0; round < rounds; ++round) {
            for (const Check& check : checks) {
                const Bytes der = rawSignatureToDer(*check.signature);
                wrong += verifyRawSignature(*check.signature, message, check.key) != check.expected;
                wrong += verifyDerSignature(der, message, check.key) != check.expected;
                wrong += verifyDerSignatureOverDigest(der, digest, check.key) != check.expected;
            }
        }
        return wrong;
    };
    // Run once on this thread with a trace, so that a failure names its row; the threads below
    // report just a number.
    for (const Check& check : checks) {
        SCOPED_TRACE(check.name);
        EXPECT_EQ(verifyRawSignature(*check.signature, message, check.key), check.expected);
        EXPECT_EQ(verifyDerSignatureOverDigest(rawSignatureToDer(*check.signature), digest, check.key), check.expected);
    }
    std::array<int, 4> wrongByThread{};
    std::vector<std::thread> threads;
    for (int& wrong : wrongByThread) {
        // Each thread writes to its own array element, so no lock is needed, and the elements are
        // read only after every thread is joined.
        threads.emplace_back([&wrong, &runAll] { wrong = runAll(20); });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrongByThread, (std::array<int, 4>{})) << "checks that gave another key's answer, by thread";
}

TEST(SignaturePrimitives, RawToDerDropsLeadingZerosOfSmallIntegers)
{
    Bytes raw(64, 0);
    raw[31] = 1;    // r = 1
    raw[32] = 0x80; // s has its top bit set: DER adds a zero byte
    const Bytes der = rawSignatureToDer(raw);
    // 30 26 opens a SEQUENCE of 38 bytes: r as 02 01 01 (3 bytes) and s as 02 21 00 80 followed by
    // 31 zero bytes (35 bytes). The two header bytes make it 40.
    const Bytes expected = {0x30, 0x26, 0x02, 0x01, 0x01, 0x02, 0x21, 0x00, 0x80};
    ASSERT_EQ(der.size(), 40u);
    EXPECT_EQ(Bytes(der.begin(), der.begin() + 9), expected);
}

// The DER form written for r || s is byte for byte what OpenSSL encodes for the same two integers,
// for the values at the edges of the shortest form and for real signatures.
TEST(SignaturePrimitives, RawToDerIsOpensslsEncodingOfTheSameIntegers)
{
    // Gives 32 bytes that start with leading and are filled up with rest: half({0x7F}, 0xFF) is 7F
    // and then 31 times FF.
    const auto half = [](std::initializer_list<uint8_t> leading, uint8_t rest) {
        Bytes value(32, rest);
        std::copy(leading.begin(), leading.end(), value.begin());
        return value;
    };
    const auto withLast = [](Bytes value, uint8_t last) {
        value.back() = last;
        return value;
    };
    struct Case {
        const char* name;
        Bytes r;
        Bytes s;
    };
    // Zero still takes one content byte, and a leading zero byte stays only if the byte after it
    // has its top bit set: 00 80 11... keeps it and has 32 content bytes, 00 7F 22... drops it and
    // has 31.
    std::vector<Case> cases = {
        {"both zero", Bytes(32, 0), Bytes(32, 0)},
        {"r one, s zero", withLast(Bytes(32, 0), 1), Bytes(32, 0)},
        {"top bits set", half({0x80}, 0x00), half({0xFF}, 0xFF)},
        {"top bit clear, no leading zero", half({0x7F}, 0xFF), half({0x01}, 0x00)},
        {"a leading zero byte, then the top bit set", half({0x00, 0x80}, 0x11), half({0x00, 0x7F}, 0x22)},
        {"all but the last byte zero, top bit set", withLast(Bytes(32, 0), 0x80), withLast(Bytes(32, 0), 0x7F)},
    };
    for (int signature = 0; signature < 8; ++signature) {
        const Bytes raw = KeyPair::generate().signRaw(message);
        cases.push_back({"a real signature", Bytes(raw.begin(), raw.begin() + 32), Bytes(raw.begin() + 32, raw.end())});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes raw = c.r;
        raw.insert(raw.end(), c.s.begin(), c.s.end());
        const movra::zuv::openssl::EcdsaSigPtr signature(ECDSA_SIG_new());
        BIGNUM* r = BN_bin2bn(c.r.data(), 32, nullptr);
        BIGNUM* s = BN_bin2bn(c.s.data(), 32, nullptr);
        // On success ECDSA_SIG_set0 takes over r and s, so they are freed with the signature and
        // not here.
        ASSERT_TRUE(signature && r && s && ECDSA_SIG_set0(signature.get(), r, s) == 1);
        // Given a null buffer, i2d_ECDSA_SIG allocates one that the caller has to free, hence the
        // copy before OPENSSL_free.
        unsigned char* encoded = nullptr;
        const int length = i2d_ECDSA_SIG(signature.get(), &encoded);
        ASSERT_GT(length, 0);
        const Bytes expected(encoded, encoded + length);
        OPENSSL_free(encoded);
        EXPECT_EQ(rawSignatureToDer(raw), expected);
    }
}

// A host may run the library under library contexts of its own, each with its own providers, and
// free them later. The SHA-256 and the signature check used are always those of the context in
// use: none where the context offers none, and never one kept from an earlier (possibly freed)
// context; what the thread keeps for the global default context still works once such a context is
// gone.
TEST(SignaturePrimitives, Sha256AndSignatureChecksComeFromTheLibraryContextInUse)
{
    struct Case {
        const char* name;
        const char* provider; // loaded into a fresh context; null leaves the default to load itself
        bool digestExpected;
    };
    const Case cases[] = {
        {"a context that loads the default provider itself", nullptr, true},
        {"a context with the default provider loaded", "default", true},
        {"a context whose only provider offers no algorithms", "null", false},
    };
    const Bytes abc{'a', 'b', 'c'};
    const auto digestIsRight = [&] {
        const Bytes digest = sha256(abc);
        // The size is tested first because the digest may be empty under a context without
        // algorithms.
        return digest.size() == 32 && digest[0] == 0xBA && digest[31] == 0xAD;
    };
    const KeyPair signer = KeyPair::generate();
    const auto publicKey = publicKeyFromRaw(signer.publicKeyRaw());
    ASSERT_TRUE(publicKey);
    const Bytes signature = signer.signRaw(message);
    const auto signatureIsRight = [&] { return verifyRawSignature(signature, message, publicKey->get()); };
    // This check under the original context gives the thread something to keep before the contexts
    // change.
    ASSERT_TRUE(signatureIsRight());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const movra::zuv::openssl::LibraryContextPtr context(OSSL_LIB_CTX_new());
        ASSERT_TRUE(context);
        // Declared after the context, so the provider is unloaded before the context it belongs to
        // is freed.
        const ProviderPtr provider(c.provider != nullptr ? OSSL_PROVIDER_load(context.get(), c.provider) : nullptr);
        ASSERT_EQ(c.provider != nullptr, provider != nullptr);
        OSSL_LIB_CTX* const previous = OSSL_LIB_CTX_set0_default(context.get());
        ASSERT_NE(previous, nullptr);
        // Both results are stored and the previous context put back before anything is compared,
        // so a failed expectation cannot leave the thread on a context about to be freed.
        const bool digestUnderContext = digestIsRight();
        const bool signatureUnderContext = signatureIsRight();
        OSSL_LIB_CTX_set0_default(previous);
        EXPECT_EQ(digestUnderContext, c.digestExpected);
        EXPECT_EQ(signatureUnderContext, c.digestExpected);
        // A row's context is freed when its round ends, so from the second row on these checks
        // also run after an earlier context is gone.
        EXPECT_TRUE(digestIsRight()) << "back on the previous context";
        EXPECT_TRUE(signatureIsRight()) << "back on the previous context";
    }
}

} // namespace
