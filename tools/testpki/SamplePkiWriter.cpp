/*
 * Lays a finished collateral record out on disk as a sample set. The folders are made first, then
 * come the collateral items, the quote, the root and the PCK chain, and the private keys last.
 * Each file goes through one helper that removes an old file before writing the new one. An error
 * throws and ends the writing, so files written up to then stay in the folder.
 */
#include "SamplePkiWriter.h"

#include <fstream>
#include <stdexcept>
#include <system_error>

namespace movra::zuv::tools {

namespace {

// Replaces whatever file is at path (even a read-only one) by content.
void writeFile(const std::filesystem::path& path, std::string_view content)
{
    std::error_code ignored;
    // The first test follows links, so the second is needed for a link that dangles or leads to a
    // folder. remove() deletes the link itself, so the new content does not go through it to its
    // target. A removal that fails is not reported here.
    if (std::filesystem::is_regular_file(path, ignored) || std::filesystem::is_symlink(path, ignored)) {
        std::filesystem::remove(path, ignored);
    }
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(content.data(), static_cast<std::streamsize>(content.size()));
    // A failed open leaves the stream in a failed state and write() then does nothing, so this
    // check covers both.
    if (!file) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

} // namespace

void writeSampleSet(const testpki::Collateral& collateral, const std::filesystem::path& folder)
{
    namespace fs = std::filesystem;
    const fs::path collateralFolder = folder / "collateral";
    const fs::path keyFolder = folder / "keys";
    fs::create_directories(collateralFolder);
    fs::create_directories(keyFolder);
    // Set before a key is written: a key file gets its own mode only after its content, and until
    // then the folder's mode keeps other users out.
    fs::permissions(keyFolder, fs::perms::owner_all, fs::perm_options::replace);

    // Paired by index with COLLATERAL_FILE_NAMES, so both lists must change together; the compiler
    // would not notice a swap. Item 4, for example, is tcbInfo and goes to tcb_info.json.
    const std::string* items[] = {
        &collateral.pckCrlIssuerChain,  &collateral.rootCaCrl, &collateral.pckCrl,
        &collateral.tcbInfoIssuerChain, &collateral.tcbInfo,   &collateral.qeIdentityIssuerChain,
        &collateral.qeIdentity,
    };
    for (size_t i = 0; i < std::size(items); ++i) {
        writeFile(collateralFolder / COLLATERAL_FILE_NAMES[i], *items[i]);
    }
    writeFile(folder / "quote.bin",
              std::string_view(reinterpret_cast<const char*>(collateral.quote.data()), collateral.quote.size()));
    writeFile(folder / "trusted_root_ca.pem", collateral.trustedRoot);
    writeFile(folder / "pck_certificate_chain.pem", collateral.pckChain);

    // Both CA keys are written, whichever of the two CAs issued the PCK certificate.
    const std::pair<const char*, const testpki::IssuedCertificate*> keys[] = {
        {"root_ca.key.pem", &collateral.pki.rootCa},
        {"pck_platform_ca.key.pem", &collateral.pki.platformCa},
        {"pck_processor_ca.key.pem", &collateral.pki.processorCa},
        {"tcb_signing.key.pem", &collateral.pki.tcbSigning},
        {"pck.key.pem", &collateral.pki.pck},
    };
    for (const auto& [name, certificate] : keys) {
        const fs::path path = keyFolder / name;
        writeFile(path, certificate->keyPair.privateKeyPem());
        fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
    }
}

} // namespace movra::zuv::tools
