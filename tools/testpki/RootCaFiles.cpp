/*
 * Loads an existing root CA from two PEM files and checks it step by step before handing it on.
 * Both files are read as text first, then the key is decoded and its curve checked, then the
 * certificate is decoded, and last the two are matched. The order lets each failure be blamed on
 * the right file.
 */
#include "RootCaFiles.h"

#include "testpki/Collateral.h"

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <system_error>

namespace movra::zuv::tools {

namespace {

std::string readText(const std::filesystem::path& file)
{
    // The overloads that take an error code do not throw filesystem_error, so the caller gets the
    // messages worded here.
    std::error_code error;
    if (!std::filesystem::exists(file, error)) {
        throw std::runtime_error("cannot read " + file.string() + ": no such file");
    }
    if (std::filesystem::is_directory(file, error)) {
        throw std::runtime_error("cannot read " + file.string() + ": it is a folder");
    }
    std::ifstream stream(file, std::ios::binary);
    if (!stream) {
        throw std::runtime_error("cannot read " + file.string());
    }
    std::ostringstream text;
    text << stream.rdbuf();
    if (stream.bad()) {
        throw std::runtime_error("cannot read " + file.string());
    }
    return text.str();
}

} // namespace

testpki::IssuedCertificate readRootCa(const std::filesystem::path& certificateFile,
                                      const std::filesystem::path& keyFile)
{
    const std::string certificatePem = readText(certificateFile);
    const std::string keyPem = readText(keyFile);
    // Optional, because the key is made inside the try block but needed after it.
    std::optional<testpki::KeyPair> key;
    try {
        key = testpki::KeyPair::fromPrivateKeyPem(keyPem);
    } catch (const std::exception& error) {
        throw std::runtime_error(keyFile.string() + ": no usable private key (" + std::string(error.what()) + ")");
    }
    char group[64] = {};
    // OpenSSL's name for P-256 is prime256v1. A key without a named group, such as an RSA key,
    // makes the call fail and ends in the same message.
    if (EVP_PKEY_get_group_name(key->get(), group, sizeof group, nullptr) != 1 ||
        std::string_view(group) != "prime256v1") {
        throw std::runtime_error(keyFile.string() + ": the key is not on the P-256 curve");
    }
    // The lambda is called on the spot, so root is initialised straight from its result while a
    // decoding error is still reworded. The key text has already been decoded once above, which is
    // why a failure here is put down to the certificate.
    testpki::IssuedCertificate root = [&] {
        try {
            return testpki::issuedCertificateFromPem(certificatePem, keyPem);
        } catch (const std::exception&) {
            throw std::runtime_error(certificateFile.string() + ": no PEM certificate in the file");
        }
    }();
    // Compares the public key in the certificate with that of the private key; two files that are
    // each valid can still belong to different CAs.
    if (X509_check_private_key(root.x509.get(), root.keyPair.get()) != 1) {
        throw std::runtime_error(keyFile.string() + " is not the private key of " + certificateFile.string());
    }
    return root;
}

} // namespace movra::zuv::tools
