/*
 * Supplies test rows that put a NUL byte at different points of a PEM certificate chain, and
 * builds quotes that carry such texts. Each row pairs a function for the full text with one for
 * the part before its first NUL, and its flag is true just where that part is the whole chain. A
 * text then goes through withCertificationData, which swaps it into an existing quote and rewrites
 * the length fields that depend on it; the signatures stay as they were.
 */
#include "testpki/CertificationDataNuls.h"

#include <array>
#include <stdexcept>

namespace movra::zuv::testpki {

namespace {

namespace layout = kivo::quote_layout;

// One NUL byte, as a text to concatenate with PEM texts.
const std::string& nul()
{
    // Built by count, since a string made from the literal "\0" would end at that NUL and be
    // empty.
    static const std::string text(1, '\0');
    return text;
}

std::string wholeChain(const StandardPki& pki)
{
    return pki.pckChainPem();
}

std::string nothing(const StandardPki&)
{
    return {};
}

// The PCK certificate's PEM text cut in the middle of its base64 lines by a NUL.
std::string pckWithNulInside(const StandardPki& pki)
{
    std::string pem = pki.pck.pem;
    pem.insert(pem.size() / 2, nul());
    return pem;
}

// Lowest byte first: 0x0123 is written as 23 01 00 00. The caller makes sure that at + 4 bytes
// exist.
void putLittleEndian32(Bytes& bytes, size_t at, size_t value)
{
    for (size_t i = 0; i < 4; ++i) {
        bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

} // namespace

void PrintTo(const NulPlacement& row, std::ostream* out)
{
    *out << row.name;
}

std::span<const NulPlacement> nulPlacements()
{
    // Made on first use, so that no other file's static initialisation depends on it.
    static const std::array<NulPlacement, 7> placements{{
        {"NoNul", wholeChain, wholeChain, true},
        {"NulAfterTheWholeChain", [](const StandardPki& pki) { return pki.pckChainPem() + nul(); }, wholeChain, true},
        {"FourthCertificateAfterANul",
         [](const StandardPki& pki) { return pki.pckChainPem() + nul() + pki.tcbSigning.pem; }, wholeChain, true},
        {"LeadingNul", [](const StandardPki& pki) { return nul() + pki.pckChainPem(); }, nothing, false},
        {"NulBetweenRootAndPckCertificate",
         [](const StandardPki& pki) { return pki.pckIssuerCa().pem + pki.rootCa.pem + nul() + pki.pck.pem; },
         [](const StandardPki& pki) { return pki.pckIssuerCa().pem + pki.rootCa.pem; }, false},
        {"NulInsideThePckCertificate",
         [](const StandardPki& pki) { return pki.pckIssuerCa().pem + pki.rootCa.pem + pckWithNulInside(pki); },
         [](const StandardPki& pki) {
             const std::string pck = pckWithNulInside(pki);
             // Stops just before the inserted NUL, the first one in the text.
             return pki.pckIssuerCa().pem + pki.rootCa.pem + pck.substr(0, pck.find('\0'));
         },
         false},
        {"OnlyANul", [](const StandardPki&) { return nul(); }, nothing, false},
    }};
    // The span views a static array, so it stays valid after the return.
    return placements;
}

// Keeps the quote up to the end of the certification data's type and length fields, so the type is
// unchanged, and replaces what follows.
Bytes withCertificationData(const Bytes& quote, std::string_view data)
{
    const size_t authLengthAt = layout::QUOTE.qeAuthDataLength.offset;
    if (quote.size() < layout::MINIMUM_QUOTE_SIZE) {
        throw std::invalid_argument("withCertificationData: not a quote");
    }
    const size_t authSize =
        static_cast<size_t>(quote[authLengthAt]) | (static_cast<size_t>(quote[authLengthAt + 1]) << 8);
    const size_t certificationAt = layout::QUOTE.qeAuthDataLength.end() + authSize;
    const size_t dataAt = certificationAt + layout::QE_CERT_DATA.dataOffset;
    // Equality passes: a quote whose certification data is empty can still be filled.
    if (quote.size() < dataAt) {
        throw std::invalid_argument("withCertificationData: the QE authentication data runs past the quote");
    }
    Bytes out(quote.begin(), quote.begin() + static_cast<std::ptrdiff_t>(dataAt));
    out.insert(out.end(), data.begin(), data.end());
    putLittleEndian32(out, certificationAt + layout::QE_CERT_DATA.length.offset, data.size());
    // Counts the bytes after its own field, so it has to follow the insertion.
    putLittleEndian32(out, layout::SIGNATURE_DATA_LENGTH_OFFSET, out.size() - layout::SIGNATURE_DATA_OFFSET);
    return out;
}

} // namespace movra::zuv::testpki
