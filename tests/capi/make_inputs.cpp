// Writes the inputs of one quote verification into a directory, for the C program that checks the
// shared library: quote.bin, pck_certificate.pem, pck_crl.pem, tcb_info.json, qe_identity.json.
// The collateral is made fresh on each run and verifies with STATUS_OK.
#include "testpki/Collateral.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

bool writeFile(const std::filesystem::path& path, const void* data, size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    return static_cast<bool>(out);
}

bool writeText(const std::filesystem::path& path, const std::string& text)
{
    return writeFile(path, text.data(), text.size());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIRECTORY\n", argv[0]);
        return 2;
    }
    try {
        const std::filesystem::path directory = argv[1];
        std::filesystem::create_directories(directory);
        const auto collateral = movra::zuv::testpki::makeCollateral();
        const bool written = writeFile(directory / "quote.bin", collateral.quote.data(), collateral.quote.size()) &&
                             writeText(directory / "pck_certificate.pem", collateral.pki.pck.pem) &&
                             writeText(directory / "pck_crl.pem", collateral.pckCrl) &&
                             writeText(directory / "tcb_info.json", collateral.tcbInfo) &&
                             writeText(directory / "qe_identity.json", collateral.qeIdentity);
        if (!written) {
            std::fprintf(stderr, "could not write the inputs into %s\n", argv[1]);
            return 1;
        }
    } catch (const std::exception& exception) {
        std::fprintf(stderr, "could not make the inputs: %s\n", exception.what());
        return 1;
    }
    return 0;
}
