/*
 * Builds help text as plain strings and prints nothing itself. The usage lines and the batch
 * description are fixed literals, while the two exit status footers, the collateral file list and
 * the environment section take their numbers and names from shared constants, so a change to a
 * constant reaches them by itself. The sentences around those constants are still written by hand
 * and have to be kept true to them. The functions share no state and can be called in any order.
 */
#include "HelpText.h"

#include "CommandLineApp.h"
#include "ExitCodes.h"
#include "zuv/host/Collateral.hpp"

#include <sstream>

namespace movra::zuv::tools::verify {

// Two forms are shown because --store takes the place of --collateral; the second refers back to
// the first for its remaining options. The first form is also written out in toolUsage(), so an
// option added here has to be added there by hand.
std::string verifyUsage()
{
    return "usage: zuv-verify verify QUOTE --collateral DIR|BUNDLE [--quote-format FORMAT] [--date WHEN]\n"
           "                         [--enclave IMAGE] [--format text|json|ear] [--json] [--signing-key KEY.pem]\n"
           "                         [--result-lifetime SECONDS] [--ear-profile PROFILE]\n"
           "                         [--nonce HEX32 [--target-info FILE]] [--policy FILE] [policy options]\n"
           "                         [-q|-v]\n"
           "       zuv-verify verify QUOTE --store STORE [...the same options]\n";
}

std::string fmspcUsage()
{
    return "usage: zuv-verify fmspc QUOTE [--quote-format FORMAT] [--enclave IMAGE] [--json] [-q|-v]\n";
}

std::string batchUsage()
{
    return "usage: zuv-verify verify-batch [--jobs N] [--enclave IMAGE] [-q|-v] [FILE|-]\n";
}

std::string keyUsage()
{
    return "usage: zuv-verify key --jwk KEY.pem\n";
}

// Only three statuses are listed, since this command loads no enclave and judges no quote.
// EXIT_ACCEPTED is the general success status here and says nothing about a verdict.
std::string keyExitStatusText()
{
    std::ostringstream text;
    text << "Exit status:\n"
         << "  " << EXIT_ACCEPTED << "  the JWK was printed\n"
         << "  " << EXIT_USAGE << "  the command line is wrong\n"
         << "  " << EXIT_INPUT
         << "  the key file is missing or unreadable, or holds no P-256 key (a certificate, an\n"
            "     encrypted private key, another curve or algorithm)\n";
    return text.str();
}

// Gathers the commands into one text with its own copy of their lines rather than calling the
// functions above. The copies are not identical: -q and -v appear only in the usage of the single
// commands.
std::string toolUsage()
{
    return "usage: zuv-verify verify QUOTE --collateral DIR|BUNDLE [--quote-format FORMAT] [--date WHEN]\n"
           "                         [--enclave IMAGE] [--format text|json|ear] [--json] [--signing-key KEY.pem]\n"
           "                         [--result-lifetime SECONDS] [--ear-profile PROFILE]\n"
           "                         [--nonce HEX32 [--target-info FILE]] [--policy FILE] [policy options]\n"
           "       zuv-verify fmspc QUOTE [--quote-format FORMAT] [--enclave IMAGE] [--json]\n"
           "       zuv-verify verify-batch [--jobs N] [--enclave IMAGE] [FILE|-]\n"
           "       zuv-verify key --jwk KEY.pem\n"
           "       zuv-verify COMMAND --help | --help | --version\n";
}

// The result ends without a newline, unlike the usage and footer texts here, so a caller that
// appends more must separate it.
std::string collateralFolderText()
{
    std::ostringstream text;
    text << "the collateral folder, with the files\n";
    for (size_t i = 0; i < std::size(host::COLLATERAL_FILE_NAMES); ++i) {
        // The separator goes before each name, so none trails after the last one. A multiple of
        // three starts a new row: with seven names the breaks fall before indexes 3 and 6, giving
        // rows of three, three and one. Index 0 is tested first because 0 % 3 is also 0 and would
        // otherwise open the list with a comma.
        text << (i == 0 ? "" : i % 3 == 0 ? ",\n" : ", ") << host::COLLATERAL_FILE_NAMES[i];
    }
    text << "\nwhere a certificate chain or CRL file may be PEM or DER (DER is\n"
            "turned into PEM on the host before the enclave sees it); or one\n"
            "JSON file (BUNDLE) holding the seven items as string members named\n"
            "as the files without extension (\"pck_crl_issuer_chain\", ...);\n"
            "tcb_info and qe_identity may also be the documents' JSON objects.\n"
            "A collateral file must be a regular file";
    return text.str();
}

std::string exitStatusText()
{
    std::ostringstream text;
    // Continuation lines are indented by five spaces to sit under the text after a status: two
    // spaces, one digit, two spaces. A status of two digits would shift its first line out of that
    // column.
    text << "Options take their value as the next argument or after '=' (--date=now). With --json or\n"
            "--format json, a command-line error is also printed as a JSON error object.\n"
            "\n"
            "Exit status:\n"
         << "  " << EXIT_ACCEPTED << "  accepted: verified, and the policy accepts it (fmspc: answered)\n"
         << "  " << EXIT_NOT_ACCEPTED
         << "  not accepted: verified, but the policy, a verdict not accepted or the collateral's dates\n"
            "     (expired, or not yet issued at the check date) refuse it\n"
         << "  " << EXIT_UNTRUSTWORTHY
         << "  untrustworthy or not verified: the enclave call failed or answered an error (a revoked\n"
            "     PCK certificate included), or the verdict is INVALID_SIGNATURE or REVOKED\n"
         << "  " << EXIT_USAGE
         << "  the command line is wrong (unknown option, malformed date, nonce, option value or policy\n"
            "     file)\n"
         << "  " << EXIT_INPUT
         << "  an input file is missing, unreadable or malformed (an empty quote, a collateral folder\n"
            "     missing an item, a collateral file holding a NUL byte or DER that does not decode, a\n"
            "     malformed bundle, a quote that is not the base64 or hex it claims, target information\n"
            "     not of 512 bytes, a policy file that cannot be read, a signing key that is not a P-256\n"
            "     private key)\n"
         << "  " << EXIT_IMAGE << "  the enclave image could not be loaded\n"
         << "  " << EXIT_REPORT_NOT_HELD
         << "  verified, but the verifier report does not hold (its report data differs or the platform\n"
            "     refuses it)\n";
    return text.str();
}

// With verify false only the image variable is described, as the store and policy variables stand
// in for options that belong to the verify command.
std::string environmentText(bool verify)
{
    std::string text = "Environment (an option given on the command line wins):\n"
                       "  " +
                       std::string(ENCLAVE_VARIABLE) + "  the enclave image, for --enclave\n";
    if (verify) {
        // The uneven runs of spaces after the names are typed by hand to line up the descriptions,
        // so renaming a variable means adjusting them.
        text += "  " + std::string(STORE_VARIABLE) +
                "    the collateral store, for --store unless --collateral is given\n" + "  " +
                std::string(POLICY_VARIABLE) + "   the policy file, for --policy\n";
    }
    return text;
}

// The statuses 0, 2 and 1 are digits inside the literal, not taken from ExitCodes.h as in
// exitStatusText(), so this text must be edited if those constants change. The order of the
// sentence matters too: one untrustworthy request gives 2 even when others are merely refused,
// which would give 1.
std::string batchRequestsText()
{
    return "FILE holds JSON Lines requests (default -, the standard input), one object a line:\n"
           "\"quotePath\" or \"quoteBase64\"; \"collateral\" (a folder or bundle) or \"store\"; optional\n"
           "\"checkDate\", \"nonce\" (echoed), \"policy\" (the policy file's members) and \"id\" (echoed).\n"
           "A request's policy is its whole policy, as the user of the command line owns the requests\n"
           "(zuv-verifyd instead only adds a request's conditions to its own policy).\n"
           "Each gets one result line in input order, the result JSON with its id, or for a request\n"
           "that cannot be verified an error line (docs/schema/verify-batch-error.v1.json); blank\n"
           "lines are skipped. It exits 0 when every request is accepted, 2 when any is\n"
           "untrustworthy or not verified, else 1 (a malformed request too).\n";
}

} // namespace movra::zuv::tools::verify
