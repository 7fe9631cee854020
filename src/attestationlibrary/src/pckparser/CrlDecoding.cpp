#include "attestationlibrary/src/pckparser/CrlDecoding.h"

#include "attestationlibrary/src/pckparser/OpensslReading.h"
#include "opensslhelpers/PemPassphrase.h"

#include <openssl/ecdsa.h>
#include <openssl/err.h>
#include <openssl/pem.h>

#include <utility>

namespace movra::zuv::kivo::pckparser {

namespace {

// The CRL extensions whose content the verifiers act on, and so the only ones a CRL may mark
// critical: CRL Number, which is read, and Authority Key Identifier, which must be there. Whoever
// relies on a CRL must act on each critical extension or not use the CRL (RFC 5280, 5.2), and
// nothing here acts on the others: an issuing distribution point would narrow what the CRL covers,
// a delta CRL indicator would make it a list of changes only.
bool isProcessedCrlExtension(int nid)
{
    return nid == NID_crl_number || nid == NID_authority_key_identifier;
}

} // namespace

// Only the first CRL block is read, and BIO_puts takes a C string, so text after a NUL character
// is not seen. An empty text passes the write and then throws because the PEM reader finds no
// block.
openssl::X509CrlPtr parseCrlPem(const std::string& pem)
{
    const openssl::BioPtr bio = reading::newMemoryBio();
    if (BIO_puts(bio.get(), pem.c_str()) < 0) {
        throw FormatException(reading::errorText());
    }
    // With a null callback OpenSSL would fall back on its default, which can prompt for a
    // passphrase on the terminal.
    openssl::X509CrlPtr crl(PEM_read_bio_X509_CRL(bio.get(), nullptr, openssl::refusePemPassphrase, nullptr));
    if (!crl) {
        throw FormatException(reading::errorText());
    }
    return crl;
}

CrlIssuer readCrlIssuer(const X509_CRL& crl)
{
    // The name still belongs to the CRL and must not be freed here.
    const X509_NAME* name = X509_CRL_get_issuer(&crl);
    if (name == nullptr) {
        throw FormatException(reading::errorText());
    }
    CrlIssuer issuer;
    issuer.raw = reading::printName(name);
    issuer.commonName = reading::readNameAttribute(name, NID_commonName);
    issuer.countryName = reading::readNameAttribute(name, NID_countryName);
    issuer.organizationName = reading::readNameAttribute(name, NID_organizationName);
    issuer.localityName = reading::readNameAttribute(name, NID_localityName);
    issuer.stateName = reading::readNameAttribute(name, NID_stateOrProvinceName);
    return issuer;
}

CrlValidity readCrlValidity(const X509_CRL& crl)
{
    const ASN1_TIME* lastUpdate = X509_CRL_get0_lastUpdate(&crl);
    const ASN1_TIME* nextUpdate = X509_CRL_get0_nextUpdate(&crl);
    if (lastUpdate == nullptr || nextUpdate == nullptr) {
        throw FormatException(reading::errorText());
    }
    CrlValidity validity;
    validity.thisUpdate = reading::toEpochSeconds(lastUpdate);
    validity.nextUpdate = reading::toEpochSeconds(nextUpdate);
    return validity;
}

std::vector<CrlExtension> readCrlExtensions(const X509_CRL& crl)
{
    const int count = X509_CRL_get_ext_count(&crl);
    if (count < 0) {
        throw FormatException(reading::errorText());
    }
    std::vector<CrlExtension> extensions;
    extensions.reserve(static_cast<size_t>(count));
    for (int index = 0; index < count; ++index) {
        X509_EXTENSION* extension = X509_CRL_get_ext(&crl, index);
        if (extension == nullptr) {
            throw FormatException(reading::errorText());
        }
        CrlExtension read = reading::readExtension(extension);
        if (X509_EXTENSION_get_critical(extension) == 1 && !isProcessedCrlExtension(read.nid)) {
            throw FormatException("Unsupported critical CRL extension [" + read.name + "]");
        }
        extensions.push_back(std::move(read));
    }
    return extensions;
}

std::vector<RevokedEntry> readRevokedEntries(const X509_CRL& crl)
{
    // Reading the list does not change the CRL; OpenSSL merely declares the accessor non-const.
    const STACK_OF(X509_REVOKED)* revoked = X509_CRL_get_REVOKED(const_cast<X509_CRL*>(&crl));
    std::vector<RevokedEntry> entries;
    if (revoked == nullptr) {
        return entries;
    }
    const int count = sk_X509_REVOKED_num(revoked);
    if (count <= 0) {
        return entries;
    }
    entries.reserve(static_cast<size_t>(count));
    // One memory BIO prints every revocation date (a PCK CRL lists hundreds).
    const openssl::BioPtr scratch = reading::newMemoryBio();
    for (int index = 0; index < count; ++index) {
        RevokedEntry entry;
        const X509_REVOKED* item = sk_X509_REVOKED_value(revoked, index);
        const ASN1_INTEGER* serial = item != nullptr ? X509_REVOKED_get0_serialNumber(item) : nullptr;
        const ASN1_TIME* date = item != nullptr ? X509_REVOKED_get0_revocationDate(item) : nullptr;
        // No entry extension is acted on (a revocation reason does not change that a serial is
        // revoked), so none may be critical: a certificate issuer one would say that the entry
        // revokes a certificate of another issuer.
        const STACK_OF(X509_EXTENSION)* entryExtensions =
            item != nullptr ? X509_REVOKED_get0_extensions(item) : nullptr;
        for (int position = 0; position < sk_X509_EXTENSION_num(entryExtensions); ++position) {
            X509_EXTENSION* extension = sk_X509_EXTENSION_value(entryExtensions, position);
            if (extension != nullptr && X509_EXTENSION_get_critical(extension) == 1) {
                throw FormatException("Unsupported critical CRL entry extension [" +
                                      reading::readExtension(extension).name + "]");
            }
        }
        if (serial != nullptr && date != nullptr && ASN1_STRING_length(serial) > 0) {
            entry.serialNumber = reading::stringBytes(serial);
            entry.serialValue = tolm::parser::x509::SerialNumber::fromAsn1Integer(*serial);
            entry.revocationDate = reading::printTime(date, *scratch);
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

// The pointers from get0 belong to the CRL and are not freed. The content of the bit string goes
// to crlSignatureOf, which splits it into r and s.
CrlSignature readCrlSignature(const X509_CRL& crl)
{
    const ASN1_BIT_STRING* bits = nullptr;
    const X509_ALGOR* algorithm = nullptr;
    X509_CRL_get0_signature(&crl, &bits, &algorithm);
    if (bits == nullptr || algorithm == nullptr) {
        throw FormatException(reading::errorText());
    }
    return crlSignatureOf(reading::stringBytes(bits));
}

// Works on bare bytes, so it needs no CRL. Empty input returns at once with r and s untouched, and
// input that does not decode returns with only rawDer filled.
CrlSignature crlSignatureOf(Bytes rawDer)
{
    CrlSignature signature;
    signature.rawDer = std::move(rawDer);
    if (signature.rawDer.empty()) {
        return signature;
    }
    // A value that is not a DER ECDSA-Sig-Value is kept as it is: its decoding error is dropped again.
    ERR_set_mark();
    // d2i_ECDSA_SIG moves the pointer it is given, so it gets a separate variable.
    const unsigned char* cursor = signature.rawDer.data();
    const openssl::EcdsaSigPtr decoded(d2i_ECDSA_SIG(nullptr, &cursor, static_cast<long>(signature.rawDer.size())));
    // Runs on success as well, since the mark has to be taken off either way. Errors queued before
    // the mark stay in place.
    ERR_pop_to_mark();
    if (decoded) {
        const BIGNUM* r = nullptr;
        const BIGNUM* s = nullptr;
        // r and s point into decoded, so they are read while it is still alive.
        ECDSA_SIG_get0(decoded.get(), &r, &s);
        signature.r = reading::bignumBytes(r);
        signature.s = reading::bignumBytes(s);
    }
    return signature;
}

// The order decides which failure is reported when several parts are bad. The CRL number comes
// last, and a CRL without one fails even though everything else was read.
CrlFields readCrlFields(const X509_CRL& crl)
{
    CrlFields fields;
    fields.issuer = readCrlIssuer(crl);
    fields.validity = readCrlValidity(crl);
    fields.extensions = readCrlExtensions(crl);
    fields.revokedList = readRevokedEntries(crl);
    fields.signature = readCrlSignature(crl);
    fields.crlNumber = readCrlNumber(crl);
    return fields;
}

// X509_CRL_get_ext_d2i returns a newly allocated integer, hence the owning pointer. It gives null
// when the extension is absent, does not decode or, as no index is passed, occurs more than once;
// all three throw.
uint32_t readCrlNumber(const X509_CRL& crl)
{
    int critical = 0;
    const openssl::Asn1IntegerPtr number(
        static_cast<ASN1_INTEGER*>(X509_CRL_get_ext_d2i(&crl, NID_crl_number, &critical, nullptr)));
    if (!number) {
        throw FormatException(reading::errorText());
    }
    // The low 32 bits of the value as a long (modular conversion).
    return static_cast<uint32_t>(ASN1_INTEGER_get(number.get()));
}

} // namespace movra::zuv::kivo::pckparser
