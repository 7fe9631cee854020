/*
 * Builds the complete help text of zuv-verify as one string. Nearly all of it is fixed text laid
 * out by hand; the collateral file names and the exit status numbers are inserted from the
 * constants that the host library and ExitCodes.h define, so those parts follow when a constant
 * changes. Everything else, such as defaults, ranges and option names, is prose that must be kept
 * in step with the code by hand.
 */
#include "Usage.h"

#include "ExitCodes.h"
#include "zuv/host/Collateral.hpp"

#include <sstream>

namespace movra::zuv::tools::verify {

// Takes no input and keeps no state: each call builds the text anew and leaves the printing to the
// caller. The descriptions only tell what other code does, so editing a default or a range here
// changes no behaviour. The order given for auto, for instance, is decided in detectQuoteFormat,
// and the fallback for --enclave in defaultImagePath.
std::string usageText()
{
    // A stream is used because the text mixes string literals with integer constants and a list
    // whose length comes from an array.
    std::ostringstream text;
    // Adjacent literals are joined by the compiler into one string, so a line without its closing
    // \n runs into the next one. Nothing wraps the text at run time. Descriptions of the general
    // options start in column 26, while those of the policy options start further right to make
    // room for longer names. The entries for --nonce and --target-info form one sentence joined by
    // "...", so they must stay next to each other. The last literal ends in 26 spaces and no
    // newline, which puts the first file name in the description column.
    text << "usage: zuv-verify verify QUOTE --collateral DIR|BUNDLE [--quote-format FORMAT] [--date WHEN]\n"
            "                         [--enclave IMAGE]\n"
            "                         [--format text|json|ear] [--json] [--signing-key KEY.pem]\n"
            "                         [--nonce HEX32 [--target-info FILE]] [--policy FILE] [policy options]\n"
            "       zuv-verify fmspc QUOTE [--quote-format FORMAT] [--enclave IMAGE] [--json]\n"
            "       zuv-verify --help | --version\n"
            "\n"
            "Verifies a quote with its collateral inside the verification enclave and decides whether it\n"
            "is accepted under a policy, or tells the FMSPC and CA type of the quote's PCK certificate so\n"
            "that the matching collateral can be fetched. The enclave trusts the one root CA it was built\n"
            "with; the trust anchor shown is read from IMAGE.trust-anchor.pem beside the image.\n"
            "\n"
            "verify:\n"
            "  QUOTE                   the quote file, or - for the standard input\n"
            "  --quote-format FORMAT   auto (default), bin, base64 or hex. auto reads the quote as hex\n"
            "                          when the whole file is hex text, else as base64 when it is all\n"
            "                          base64 text, else as binary (a binary quote starts with the bytes\n"
            "                          03 00, never text); white space in text is ignored\n"
            "  --collateral DIR        the collateral folder, with the files\n"
            "                          ";
    // Walks the host library's own array, so a file added there appears in the help without a
    // change here. The prose further down still says "seven items" and would need its own edit.
    for (size_t i = 0; i < std::size(host::COLLATERAL_FILE_NAMES); ++i) {
        // Writes the separator before each name, so that none trails after the last. Three names
        // go on a line: index 0 gets nothing, 1 and 2 get a comma and a space, and 3 gets a comma,
        // a newline and the indent, as does 6. The parentheses are needed because << binds more
        // tightly than the conditional operator.
        text << (i == 0 ? "" : i % 3 == 0 ? ",\n                          " : ", ") << host::COLLATERAL_FILE_NAMES[i];
    }
    // The leading newline ends the file name line that the loop left open. In the exit status
    // list, two spaces, the number and two more spaces come before the text, so the continuation
    // lines are indented by five, which fits one-digit codes. The list does not show precedence:
    // appraisalExitCode reports an untrustworthy outcome first, then a verifier report that does
    // not hold, and only then the policy's decision. A quote that the policy refuses and whose
    // report also fails therefore ends with EXIT_REPORT_NOT_HELD.
    text << "\n"
            "                          where a certificate chain or CRL file may be PEM or DER (DER is\n"
            "                          turned into PEM on the host before the enclave sees it)\n"
            "  --collateral BUNDLE     or one JSON file holding the seven items as string members named\n"
            "                          as the files without extension (\"pck_crl_issuer_chain\", ...);\n"
            "                          tcb_info and qe_identity may also be the documents' JSON objects\n"
            "  --store STORE           in place of --collateral: a collateral store kept by zuv-collateral,\n"
            "                          where the quote's collateral is found by its FMSPC and CA type\n"
            "  --date WHEN             the expiration check date: YYYY-MM-DDThh:mm:ssZ (UTC) or now\n"
            "                          (default: now)\n"
            "  --nonce HEX32           also ask for the enclave's verifier report, bound to this nonce\n"
            "                          (32 hex digits) ... (alone with --format ear: only echoed)\n"
            "  --target-info FILE      ... and addressed to the enclave named by these 512 bytes of target\n"
            "                          information; the report data is recomputed from what was sent and\n"
            "                          received and the report is checked on this platform\n"
            "  --format FORMAT         text (default), json (the result JSON of\n"
            "                          docs/schema/verify-result.v1.json) or ear (a signed attestation\n"
            "                          result, a compact JWS with ES256; the nonce becomes eat_nonce)\n"
            "  --signing-key KEY.pem   the verifier's P-256 private key (PEM) for --format ear\n"
            "\n"
            "Policy (what the relying party expects; the defaults accept only verdict OK with collateral\n"
            "that has not expired, whatever enclave was attested):\n"
            "  --policy FILE           a policy file, JSON with \"version\": 1 and the members named below;\n"
            "                          each option overrides the file's member of the same name\n"
            "  --expect-mrenclave HEX64     mrEnclave: the MRENCLAVE must be one of these; repeatable\n"
            "  --expect-mrsigner HEX64      mrSigner: the MRSIGNER must be one of these; repeatable\n"
            "  --expect-isvprodid N         isvProdId: the ISV product ID, 0 to 65535\n"
            "  --min-isvsvn N               minIsvSvn: the lowest ISV SVN accepted, 0 to 65535\n"
            "  --expect-attributes HEX32[/MASKHEX32]\n"
            "                               attributes: the attributes under the mask (default mask: all)\n"
            "  --expect-miscselect HEX8[/MASKHEX8]\n"
            "                               miscSelect: MISCSELECT under the mask (default mask: all)\n"
            "  --expect-report-data HEX     reportData: 128 hex digits exactly, or fewer for a prefix\n"
            "  --accept VERDICT             acceptVerdicts: OK, CONFIG_NEEDED, OUT_OF_DATE or\n"
            "                               OUT_OF_DATE_CONFIG_NEEDED; repeatable (default: OK only;\n"
            "                               INVALID_SIGNATURE and REVOKED are never accepted)\n"
            "  --allow-expired              allowExpiredCollateral: accept collateral that has expired at\n"
            "                               the check date (never a check date before it was issued)\n"
            "\n"
            "Both commands:\n"
            "  --enclave IMAGE         the enclave image to load (default: ../lib/zuv/ beside this program\n"
            "                          when installed, else the image of the build tree)\n"
            "  --json                  print one JSON object, for scripts (verify: --format json)\n"
            "  -h, --help              show this help and exit\n"
            "  --version               show the version, the build type and the image's trust anchor\n"
            "\n"
            "Options take their value as the next argument or after '=' (--date=now). With --json or\n"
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
            "     not of 512 bytes, a policy file that cannot be read, a signing key that is not a P-256 private key)\n"
         << "  " << EXIT_IMAGE << "  the enclave image could not be loaded\n"
         << "  " << EXIT_REPORT_NOT_HELD
         << "  verified, but the verifier report does not hold (its report data differs or the platform\n"
            "     refuses it)\n";
    // The text already ends in a newline, so a caller that adds another prints an empty line.
    return text.str();
}

} // namespace movra::zuv::tools::verify
