/*
 * Builds the help text as one string: fixed wording laid out by hand, with many of the default
 * values inserted between the literals. Those defaults come from the testpki constants, from a
 * default-built PlatformFields and from DEFAULT_QE_ISV_SVN, so changing one of them changes the
 * help with it. usageText streams everything into one buffer from top to bottom and adds the list
 * of collateral files in a loop near the end. componentList is its helper for the one default that
 * is a list of numbers. Nothing is cached or shared, so each call builds the text anew.
 */
#include "Usage.h"

#include "Options.h"
#include "SamplePkiWriter.h"
#include "testpki/Collateral.h"

#include <sstream>

namespace movra::zuv::tools {

namespace {

// Joins the 16 SVNs with commas and no spaces, in decimal, which is the form the help gives for
// --tcb-components. The printed default can therefore be copied back onto a command line as it
// stands. The other platform byte fields go through upperHex instead.
std::string componentList(const std::array<int64_t, 16>& components)
{
    std::string text;
    for (const int64_t svn : components) {
        // The comma goes in front of a number and only once text holds something, so there is none
        // at either end. Components 7, 7, 2 grow as "7", then "7,7", then "7,7,2".
        text += (text.empty() ? "" : ",") + std::to_string(svn);
    }
    return text;
}

} // namespace

std::string usageText()
{
    // Nothing is set on this object: it is here for the initial values of its members, which are
    // the defaults the help reports. It is const without an initializer, which compiles only as
    // long as PlatformFields gives its members initial values itself.
    const testpki::PlatformFields platform;
    // Formatted once because two options show it: the TCB information and the QE identity share
    // this default for nextUpdate.
    const std::string documentNextUpdate = formatUtcDate(testpki::DEFAULT_DOCUMENT_NEXT_UPDATE);
    std::ostringstream text;
    // Adjacent literals join into one, and a literal is closed only where a value is inserted.
    // Descriptions start at column 30, counted from 0, so a new option has to be padded to that
    // column by hand. Some facts are plain words here and do not follow the code: the fleet limit
    // of 4096, the QE identity's ISV SVN levels, the default status UpToDate and the accepted
    // names of roles, statuses and items. A change to one of those needs a matching edit in this
    // text.
    text << "usage: zuv-testpki --out DIR [options]\n"
            "\n"
            "Writes a sample PKI and a complete collateral set for one quote: a root CA, the PCK Platform\n"
            "and Processor CAs, a PCK certificate, a TCB signing certificate, both CRLs, a TCB information\n"
            "and a QE identity document, their issuer chains and a quote. With no option but --out the set\n"
            "verifies with an up-to-date platform; each option below changes one thing, so that a relying\n"
            "party can be tested against it. Every run makes new keys; they are for tests only.\n"
            "\n"
            "Output:\n"
            "  --out DIR                   the folder to write (made when missing)\n"
            "  --force                     write into DIR even when it is not empty, replacing the set's files\n"
            "                              (default: refuse a non-empty DIR)\n"
            "  --fleet N                   write a sample fleet instead of one set: N platforms (1 to 4096) with\n"
            "                              distinct FMSPCs, alternately under the platform and the processor CA,\n"
            "                              a quote for each in DIR/platform-K/quote.bin and their collateral as\n"
            "                              a served tree in DIR/service/ (the layout of a collateral store);\n"
            "                              --fmspc and --ca are then set per platform (default: one set)\n"
            "\n"
            "Certificates:\n"
            "  --ca platform|processor     the CA that issues the PCK certificate (default: platform)\n"
            "  --root-ca CERT.pem          build everything under this root CA certificate ...\n"
            "  --root-key KEY.pem          ... signing with its private key; both or neither\n"
            "                              (default: a new root CA)\n"
            "  --like-build BUILD_DIR      build under BUILD_DIR's sample root and key (BUILD_DIR/sample/\n"
            "                              trusted_root_ca.pem and keys/root_ca.key.pem), so that the set\n"
            "                              verifies with that build's enclave image; not with --root-ca\n"
            "  --not-after ROLE=DATE       notAfter of one certificate; ROLE is root, platform-ca,\n"
            "                              processor-ca, tcb-signing or pck; repeatable\n"
            "                              (default: "
         << formatUtcDate(testpki::DEFAULT_NOT_AFTER) << ", notBefore " << formatUtcDate(testpki::DEFAULT_NOT_BEFORE)
         << ")\n"
            "  --revoke WHAT               list a certificate in its CRL; WHAT is pck (PCK CRL), intermediate\n"
            "                              or tcb-signing (root CA CRL); repeatable (default: none revoked)\n"
            "\n"
            "Platform (written into the PCK certificate's platform extension):\n"
            "  --fmspc HEX12               FMSPC, 12 hex digits (default: "
         << upperHex(platform.fmspc)
         << ")\n"
            "  --pce-id HEX4               PCE ID, 4 hex digits (default: "
         << upperHex(platform.pceId)
         << ")\n"
            "  --tcb-components N,...      the 16 TCB component SVNs, 0 to 255 each\n"
            "                              (default: "
         << componentList(platform.componentSvns)
         << ")\n"
            "  --pce-svn N                 PCE SVN, 0 to 65535 (default: "
         << platform.pceSvn
         << ")\n"
            "  --ppid HEX32                PPID, 32 hex digits (default: "
         << upperHex(platform.ppid)
         << ")\n"
            "  --cpu-svn HEX32             CPU SVN, 32 hex digits, also written into both reports of the quote\n"
            "                              (default: "
         << upperHex(platform.cpuSvn)
         << ")\n"
            "\n"
            "TCB information:\n"
            "  --tcb-status STATUS         status of the level the platform matches: UpToDate, OutOfDate,\n"
            "                              ConfigurationNeeded, OutOfDateConfigurationNeeded, Revoked or any\n"
            "                              other text (default: UpToDate; a second level, all SVNs 0,\n"
            "                              is OutOfDate)\n"
            "  --tcb-level SVNS:PCESVN:STATUS\n"
            "                              replaces the default levels; SVNS is 16 comma-separated SVNs or\n"
            "                              one SVN for all 16; repeatable, one per level (default: the two\n"
            "                              levels above; not with --tcb-status)\n"
            "  --tcb-info-next-update DATE nextUpdate of the TCB information\n"
            "                              (default: "
         << documentNextUpdate << ", issued " << formatUtcDate(testpki::DEFAULT_DOCUMENT_ISSUE_DATE)
         << ")\n"
            "\n"
            "QE identity and quote:\n"
            "  --qe-isvsvn N               ISV SVN of the QE report, 0 to 65535 (default: "
         << DEFAULT_QE_ISV_SVN
         << "; the QE identity\n"
            "                              rates ISV SVN 6 and above UpToDate, 4 and 5 OutOfDate)\n"
            "  --qe-identity-next-update DATE\n"
            "                              nextUpdate of the QE identity (default: "
         << documentNextUpdate
         << ")\n"
            "\n"
            "CRLs:\n"
            "  --crl-next-update root=DATE|pck=DATE\n"
            "                              nextUpdate of the root CA CRL or the PCK CRL; repeatable\n"
            "                              (default: "
         << formatUtcDate(testpki::DEFAULT_CRL_NEXT_UPDATE) << ", thisUpdate "
         << formatUtcDate(testpki::DEFAULT_CRL_THIS_UPDATE)
         << ")\n"
            "\n"
            "Faults:\n"
            "  --broken-signature ITEM     give ITEM a well-formed signature that does not verify; ITEM is\n"
            "                              quote, qe-report, tcb-info, qe-identity, root-crl or pck-crl;\n"
            "                              repeatable (default: every signature valid)\n"
            "\n"
            "  -h, --help                  show this help and exit\n"
            "  --version                   show the version and exit\n"
            "\n"
            "DATE is UTC in the form YYYY-MM-DDThh:mm:ssZ (years 1970 to 9999). Options take their value as\n"
            "the next argument or after '=' (--fmspc=00906EA10000).\n"
            "\n"
            "Files written:\n"
            "  DIR/collateral/             ";
    // std::size takes the count from the array itself, so a name added to COLLATERAL_FILE_NAMES
    // shows up in the help without a change here.
    for (size_t i = 0; i < std::size(COLLATERAL_FILE_NAMES); ++i) {
        // Puts three names on a line. Index 0 follows the folder name directly, 1 and 2 get a
        // comma and a space, and 3 gets a comma, a line break and 30 spaces, which brings it under
        // index 0. The test for 0 has to come first, since 0 % 3 is 0 as well and would break the
        // line before the first name.
        text << (i == 0 ? "" : i % 3 == 0 ? ",\n                              " : ", ") << COLLATERAL_FILE_NAMES[i];
    }
    // Opens with the line break that ends the last row of names, because the loop leaves that row
    // open. The exit codes 0, 1 and 3 further down are typed in as text; they have to agree with
    // EXIT_WRITTEN, EXIT_FAILED and EXIT_USAGE in Tool.h.
    text << "\n"
            "  DIR/quote.bin               the quote\n"
            "  DIR/pck_certificate_chain.pem\n"
            "                              PCK certificate, its CA and the root CA\n"
            "  DIR/trusted_root_ca.pem     the root CA certificate to trust\n"
            "  DIR/keys/                   the private keys, readable by the owner only (with --root-ca,\n"
            "                              root_ca.key.pem is a copy of --root-key)\n"
            "\n"
            "Exit status: 0 the set was written; 1 it could not be made or written (an unreadable root,\n"
            "a non-empty DIR without --force, a write failure); 3 the command line is wrong.\n";
    // The text already ends in a line break, so printing it needs no further one.
    return text.str();
}

} // namespace movra::zuv::tools
