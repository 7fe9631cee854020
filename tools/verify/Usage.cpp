#include "Usage.h"

#include "ExitCodes.h"
#include "zuv/host/Collateral.hpp"

#include <sstream>

namespace movra::zuv::tools::verify {

std::string usageText()
{
    std::ostringstream text;
    text << "usage: zuv-verify verify QUOTE --collateral DIR [--date WHEN] [--json] [--enclave IMAGE]\n"
            "                         [--nonce HEX32 --target-info FILE]\n"
            "       zuv-verify fmspc QUOTE [--enclave IMAGE] [--json]\n"
            "       zuv-verify --help\n"
            "\n"
            "Verifies a quote with its collateral inside the verification enclave, or tells the FMSPC and\n"
            "CA type of the quote's PCK certificate so that the matching collateral can be fetched. The\n"
            "enclave trusts the one root CA it was built with; the trust anchor shown is read from\n"
            "IMAGE.trust-anchor.pem beside the image.\n"
            "\n"
            "verify:\n"
            "  QUOTE                   the quote file (binary)\n"
            "  --collateral DIR        the collateral folder, with the files\n"
            "                          ";
    for (size_t i = 0; i < std::size(host::COLLATERAL_FILE_NAMES); ++i) {
        text << (i == 0 ? "" : i % 3 == 0 ? ",\n                          " : ", ") << host::COLLATERAL_FILE_NAMES[i];
    }
    text << "\n"
            "  --store STORE           in place of --collateral: a collateral store kept by zuv-collateral,\n"
            "                          where the quote's collateral is found by its FMSPC and CA type\n"
            "  --date WHEN             the expiration check date: YYYY-MM-DDThh:mm:ssZ (UTC) or now\n"
            "                          (default: now)\n"
            "  --nonce HEX32           also ask for the enclave's verifier report, bound to this nonce\n"
            "                          (32 hex digits) ...\n"
            "  --target-info FILE      ... and addressed to the enclave named by these 512 bytes of target\n"
            "                          information; the report data is recomputed from what was sent and\n"
            "                          received and the report is checked on this platform\n"
            "\n"
            "Both commands:\n"
            "  --enclave IMAGE         the enclave image to load (default: ../lib/zuv/ beside this program\n"
            "                          when installed, else the image of the build tree)\n"
            "  --json                  print one JSON object with every field, for scripts\n"
            "  -h, --help              show this help and exit\n"
            "\n"
            "Options take their value as the next argument or after '=' (--date=now).\n"
            "\n"
            "Exit status:\n"
         << "  " << EXIT_VERIFIED_OK << "  verified with JARN_VERDICT_OK (fmspc: answered)\n"
         << "  " << EXIT_OTHER_VERDICT << "  verified with another verdict (out of date, configuration needed, ...)\n"
         << "  " << EXIT_CALL_FAILED << "  the enclave call failed or answered an error (no verdict)\n"
         << "  " << EXIT_USAGE << "  the command line is wrong (unknown option, malformed date or nonce, ...)\n"
         << "  " << EXIT_INPUT
         << "  an input file is missing, unreadable or malformed (an empty quote, a collateral folder\n"
            "     missing an item, a collateral file holding a NUL byte, target information not of 512 bytes)\n"
         << "  " << EXIT_IMAGE << "  the enclave image could not be loaded\n"
         << "  " << EXIT_REPORT_NOT_HELD
         << "  verified, but the verifier report does not hold (its report data differs or the platform\n"
            "     refuses it)\n"
            "\n"
            "The collateral expiration status does not change the exit status: a script that must refuse\n"
            "expired collateral reads it from the output (\"collateralExpirationStatus\" with --json).\n";
    return text.str();
}

} // namespace movra::zuv::tools::verify
