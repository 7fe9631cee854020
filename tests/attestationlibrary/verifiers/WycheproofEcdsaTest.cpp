// The signature primitives against the Wycheproof ECDSA P-256/SHA-256 vectors, read at run time from
// the copies kept in tests/data/wycheproof. "valid" vectors must verify and "invalid" ones must not; for
// "acceptable" ones the test records what we do.
#include "attestationlibrary/verifiers/SignaturePrimitives.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

using namespace movra::zuv::kivo;

// Takes the digits in pairs, so "0aff" gives 0x0A, 0xFF. An empty string gives no bytes, since the
// test on i + 1 does not underflow at size 0, and a last odd digit is dropped. std::stoi throws
// when a pair does not start with a number.
std::vector<uint8_t> fromHex(const std::string& hex)
{
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

std::string readVectorFile(const std::string& name)
{
    const std::string path = std::string(ZUV_TEST_DATA_DIR) + "/wycheproof/" + name;
    std::ifstream file(path);
    // A failed EXPECT does not stop the function: the text comes back empty, which then counts as
    // a parse error in runVectors.
    EXPECT_TRUE(file.is_open()) << "cannot open " << path;
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

struct Tally {
    int valid = 0;
    int invalid = 0;
    int acceptableAccepted = 0;
    int acceptableRefused = 0;
};

// Runs every vector of the file through verify(signature, message, uncompressed key).
template <typename Verify>
Tally runVectors(const std::string& fileName, Verify verify)
{
    const std::string text = readVectorFile(fileName);
    rapidjson::Document document;
    document.Parse(text.c_str());
    EXPECT_FALSE(document.HasParseError()) << "cannot read " << fileName;
    Tally tally;
    // The EXPECT above records the failure but execution goes on, and indexing "testGroups" needs
    // a parsed object. The zero tally returned here also fails the callers' minimum counts.
    if (document.HasParseError()) {
        return tally;
    }
    for (const auto& group : document["testGroups"].GetArray()) {
        const auto keyBytes = fromHex(group["publicKey"]["uncompressed"].GetString());
        for (const auto& vector : group["tests"].GetArray()) {
            const int id = vector["tcId"].GetInt();
            const std::string result = vector["result"].GetString();
            const bool verified =
                verify(fromHex(vector["sig"].GetString()), fromHex(vector["msg"].GetString()), keyBytes);
            if (result == "valid") {
                EXPECT_TRUE(verified) << fileName << " tcId " << id << ": " << vector["comment"].GetString();
                ++tally.valid;
            } else if (result == "invalid") {
                EXPECT_FALSE(verified) << fileName << " tcId " << id << ": " << vector["comment"].GetString();
                ++tally.invalid;
            } else {
                // The conditional yields the counter itself, not a copy, so the increment lands in
                // the tally. Neither outcome fails the test.
                ++(verified ? tally.acceptableAccepted : tally.acceptableRefused);
            }
        }
    }
    return tally;
}

void report(const char* name, const Tally& tally)
{
    std::cout << name << ": " << tally.valid << " valid verified, " << tally.invalid << " invalid refused, "
              << tally.acceptableAccepted << " acceptable accepted, " << tally.acceptableRefused
              << " acceptable refused\n";
}

TEST(Wycheproof, DerSignaturesThroughVerifyDerSignature)
{
    const Tally tally = runVectors("ecdsa_secp256r1_sha256_test.json",
                                   [](const std::vector<uint8_t>& signature, const std::vector<uint8_t>& message,
                                      const std::vector<uint8_t>& keyBytes) {
                                       // A key that cannot be loaded counts as a signature that
                                       // does not verify, so a "valid" vector with such a key
                                       // fails. The has_value() test must come first, because
                                       // key->get() needs a loaded key.
                                       const auto key = publicKeyFromCertificateBytes(keyBytes);
                                       return key.has_value() && verifyDerSignature(signature, message, key->get());
                                   });
    report("DER", tally);
    // Guards against a vector file that parses but holds few or no tests, where the loops would
    // pass without checking much. Acceptable vectors are left out of the sum.
    EXPECT_GT(tally.valid + tally.invalid, 400);
}

TEST(Wycheproof, RawSignaturesThroughVerifyRawSignature)
{
    const Tally tally = runVectors("ecdsa_secp256r1_sha256_p1363_test.json",
                                   [](const std::vector<uint8_t>& signature, const std::vector<uint8_t>& message,
                                      const std::vector<uint8_t>& keyBytes) {
                                       // The key bytes are loaded the same way as in the DER test,
                                       // so the two tests differ in the signature encoding and the
                                       // primitive that reads it.
                                       const auto key = publicKeyFromCertificateBytes(keyBytes);
                                       return key.has_value() && verifyRawSignature(signature, message, key->get());
                                   });
    report("P1363", tally);
    EXPECT_GT(tally.valid + tally.invalid, 200);
}

} // namespace
