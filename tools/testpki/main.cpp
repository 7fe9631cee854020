// zuv-testpki: writes a complete, consistent sample PKI and collateral set for one quote.
#include "SamplePkiWriter.h"

#include <cstring>
#include <exception>
#include <iostream>
#include <string>

namespace {

void printUsage(std::ostream& out)
{
    out << "usage: zuv-testpki --out DIR\n"
           "\n"
           "Writes a sample PKI (root CA, PCK CAs, PCK certificate, TCB signing certificate), both CRLs,\n"
           "a TCB information and a QE identity document, their issuer chains and a quote that verifies:\n"
           "  DIR/collateral/        the seven collateral files\n"
           "  DIR/quote.bin          the quote\n"
           "  DIR/trusted_root_ca.pem\n"
           "  DIR/keys/              the private keys (owner-only permissions)\n"
           "Every run makes new keys. The keys are for tests only.\n";
}

} // namespace

int main(int argc, char** argv)
{
    std::string outFolder;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            printUsage(std::cout);
            return 0;
        }
        if (argument == "--out" && i + 1 < argc) {
            outFolder = argv[++i];
        } else {
            std::cerr << "zuv-testpki: unknown argument '" << argument << "'\n";
            printUsage(std::cerr);
            return 2;
        }
    }
    if (outFolder.empty()) {
        printUsage(std::cerr);
        return 2;
    }
    try {
        movra::zuv::tools::writeSampleSet(movra::zuv::testpki::makeCollateral(), outFolder);
    } catch (const std::exception& error) {
        std::cerr << "zuv-testpki: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
