// The service's keys as read at start: the first signs and must be private, the others may be
// public, a key given twice is refused naming both files, and the set lists them in order.
#include "PublishedKeys.h"
#include "testpki/KeyPair.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <rapidjson/document.h>

#include <fstream>
#include <unistd.h>

namespace movra::zuv::verifyd {
namespace {

// Writes freshly generated keys into PEM files, reads them with readPublishedKeys and checks the
// signer, the order of the keys and the JSON made from them, or else the exact text of the
// refusal. The fixture's file() creates the folder when first needed and TearDown removes it after
// each test. Expected kids and keys come from appraisal::readEarPublicKey on the same PEM text, so
// the tests show which keys are taken and in what order, not how a kid is computed. This helper
// gives the public half of a pair as PEM.
std::string publicPem(const testpki::KeyPair& key)
{
    std::unique_ptr<BIO, decltype(&BIO_free)> out(BIO_new(BIO_s_mem()), BIO_free);
    PEM_write_bio_PUBKEY(out.get(), key.get());
    char* data = nullptr;
    // The pointer leads into the BIO's own memory, which is not NUL-terminated and goes away with
    // the BIO on return. Hence the copy by length.
    const long size = BIO_get_mem_data(out.get(), &data);
    return std::string(data, static_cast<size_t>(size));
}

class PublishedKeysFiles : public testing::Test {
protected:
    // Also runs after the test that writes no file; remove_all does not treat a missing folder as
    // an error.
    void TearDown() override { std::filesystem::remove_all(folder_); }

    std::filesystem::path file(const std::string& name, const std::string& text)
    {
        // Does nothing when the folder is already there, so a test can call file() as often as it
        // likes.
        std::filesystem::create_directories(folder_);
        const std::filesystem::path path = folder_ / name;
        // The stream is a temporary: it is flushed and closed at the end of this statement, before
        // the path is handed to a reader.
        std::ofstream(path) << text;
        return path;
    }

    // The process id keeps test processes running at the same time out of each other's folder.
    // Tests within one process share the name, one after the other.
    std::filesystem::path folder_ =
        std::filesystem::temp_directory_path() / ("zuv-verifyd-published-keys-" + std::to_string(::getpid()));
    testpki::KeyPair newKey_ = testpki::KeyPair::generate();
    testpki::KeyPair oldKey_ = testpki::KeyPair::generate();
};

TEST_F(PublishedKeysFiles, TheFirstSignsAndEveryOneIsPublishedInOrder)
{
    const std::vector<std::filesystem::path> files = {file("new.pem", newKey_.privateKeyPem()),
                                                      file("old.pub.pem", publicPem(oldKey_))};
    const auto published = readPublishedKeys(files);
    ASSERT_TRUE(published.ok()) << published.error().message;
    ASSERT_TRUE(published.value().signingKey);
    // readEarPublicKey takes the private PEM as well and yields its public key, so the signer's
    // kid can be compared without writing a public file.
    EXPECT_EQ(published.value().signingKey->kid(), appraisal::readEarPublicKey(newKey_.privateKeyPem()).value().kid);
    ASSERT_EQ(published.value().keys.size(), 2u);
    EXPECT_EQ(published.value().keys[0], appraisal::readEarPublicKey(newKey_.privateKeyPem()).value());
    EXPECT_EQ(published.value().keys[1], appraisal::readEarPublicKey(publicPem(oldKey_)).value());
    EXPECT_EQ(published.value().jwkSet, appraisal::jwkSetJson(published.value().keys));
    EXPECT_EQ(published.value().signingJwk, appraisal::publicJwkJson(published.value().keys[0]));
}

TEST_F(PublishedKeysFiles, NoKeyNoSignerAndAnEmptySet)
{
    // No files at all is a valid setting and not an error: the key set is then an empty JSON list,
    // and there is no signer.
    const auto published = readPublishedKeys({});
    ASSERT_TRUE(published.ok());
    EXPECT_FALSE(published.value().signingKey);
    EXPECT_FALSE(published.value().signingJwk);
    EXPECT_EQ(published.value().jwkSet, R"({"keys":[]})");
}

TEST_F(PublishedKeysFiles, RefusesNamingTheFile)
{
    const std::filesystem::path newKey = file("new.pem", newKey_.privateKeyPem());
    const std::filesystem::path newPublic = file("new.pub.pem", publicPem(newKey_));
    const std::filesystem::path oldPublic = file("old.pub.pem", publicPem(oldKey_));
    const std::filesystem::path notAKey = file("notes.txt", "not a key");
    // In the second row the same key comes once as private and once as public PEM, so comparing
    // file texts would miss it. An unrelated key stands between the two, which shows that the
    // message names the file holding the key's first copy and not simply the one before.
    const struct {
        const char* name;
        std::vector<std::filesystem::path> files;
        std::string message;
    } rows[] = {
        {"the first is a public key",
         {oldPublic, newKey},
         oldPublic.string() + ": a public key; the first --signing-key signs the results and must be a private key"},
        {"the same key twice, once public",
         {newKey, oldPublic, newPublic},
         newPublic.string() + ": the same key as " + newKey.string() + " (kid " +
             appraisal::readEarPublicKey(publicPem(newKey_)).value().kid + ")"},
        {"a later file holds no key",
         {newKey, notAKey},
         notAKey.string() + ": the file holds no PEM private key (unencrypted) or public key"},
        {"a file that is not there",
         {newKey, folder_ / "none.pem"},
         (folder_ / "none.pem").string() + ": no such file"},
    };
    for (const auto& row : rows) {
        const auto published = readPublishedKeys(row.files);
        ASSERT_FALSE(published.ok()) << row.name;
        // The whole message is compared, because it must tell the operator which file to look at
        // and why.
        EXPECT_EQ(published.error().message, row.message) << row.name;
    }
}

} // namespace
} // namespace movra::zuv::verifyd
