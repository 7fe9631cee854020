#include "attestationlibrary/src/pckparser/CrlFastDecoding.h"
#include "attestationlibrary/src/pckparser/Asn1TimeText.h"
#include "attestationlibrary/src/pckparser/CrlDecoding.h"
#include "attestationlibrary/src/pckparser/OpensslReading.h"
#include "der/DerReader.h"
#include "der/StrictPem.h"
#include "opensslhelpers/OpensslTypes.h"
#include "opensslhelpers/PemPassphrase.h"

#include <openssl/err.h>
#include <openssl/pem.h>

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

namespace movra::zuv::kivo::pckparser {

namespace {

using tolm::parser::x509::decodeWholeElement;
using tolm::parser::x509::DerElement;
using tolm::parser::x509::ECDSA_WITH_SHA256_ALGORITHM;
using tolm::parser::x509::SerialNumber;
using tolm::parser::x509::takeDerElement;
using tolm::parser::x509::takeDerTime;
namespace der_tag = tolm::parser::x509::der_tag;

constexpr uint8_t TAG_CRL_EXTENSIONS = 0xA0; // [0] EXPLICIT

// version INTEGER 1 (v2)
constexpr std::array<uint8_t, 3> VERSION_2 = {0x02, 0x01, 0x01};
// The content of the object identifiers of CRL Number (2.5.29.20) and Authority Key Identifier
// (2.5.29.35): the two extensions that OpenSSL's CRL decoder only decodes and keeps. Every other
// one (issuing distribution point, delta CRL indicator, ...) makes it set flags or fail, so the
// fast decoder leaves such CRLs to it.
constexpr std::array<uint8_t, 3> CRL_NUMBER_OID = {0x55, 0x1D, 0x14};
constexpr std::array<uint8_t, 3> AUTHORITY_KEY_ID_OID = {0x55, 0x1D, 0x23};

// A declined text leaves the error queue as the call found it, so that the full decoder that reads
// the text next leaves on it exactly what it leaves today.
class DeclineErrors {
public:
    DeclineErrors() { ERR_set_mark(); }
    ~DeclineErrors()
    {
        if (taken_) {
            ERR_clear_last_mark();
        } else {
            ERR_pop_to_mark();
        }
    }
    DeclineErrors(const DeclineErrors&) = delete;
    DeclineErrors& operator=(const DeclineErrors&) = delete;

    void taken() { taken_ = true; }

private:
    bool taken_ = false;
};

// The DER of the first PEM block, read as the full decoder reads it, when its label is "X509 CRL":
// the usual layout by our own reader, any other through the full decoder's PEM layer (on the same
// memory BIO). Both read the text only up to a NUL, as the full decoder's BIO_puts does.
std::optional<Bytes> readCrlBlock(const std::string& pem)
{
    if (std::optional<Bytes> der = tolm::parser::x509::readStrictPemBlock(pem.c_str(), PEM_STRING_X509_CRL)) {
        return der;
    }
    const openssl::BioPtr bio = reading::newMemoryBio();
    if (BIO_puts(bio.get(), pem.c_str()) < 0) {
        return std::nullopt;
    }
    unsigned char* data = nullptr;
    long length = 0;
    char* label = nullptr;
    const int read = PEM_bytes_read_bio(&data, &length, &label, PEM_STRING_X509_CRL, bio.get(),
                                        openssl::refusePemPassphrase, nullptr);
    const openssl::OpensslBytesPtr der(data);
    const openssl::OpensslStringPtr labelOwner(label);
    if (read != 1 || !der || length <= 0 || label == nullptr || std::string_view(label) != PEM_STRING_X509_CRL) {
        return std::nullopt;
    }
    return Bytes(der.get(), der.get() + length);
}

// Name ::= SEQUENCE OF RelativeDistinguishedName, read by OpenSSL's name decoder and the readers
// of the full decoder.
std::optional<CrlIssuer> readIssuer(const DerElement& name)
{
    const openssl::X509NamePtr decoded = decodeWholeElement<openssl::X509NamePtr>(name.whole, d2i_X509_NAME);
    if (!decoded) {
        return std::nullopt;
    }
    CrlIssuer issuer;
    issuer.raw = reading::printName(decoded.get());
    issuer.commonName = reading::readNameAttribute(decoded.get(), NID_commonName);
    issuer.countryName = reading::readNameAttribute(decoded.get(), NID_countryName);
    issuer.organizationName = reading::readNameAttribute(decoded.get(), NID_organizationName);
    issuer.localityName = reading::readNameAttribute(decoded.get(), NID_localityName);
    issuer.stateName = reading::readNameAttribute(decoded.get(), NID_stateOrProvinceName);
    return issuer;
}

// thisUpdate and nextUpdate converted as the full decoder converts them; FormatException when one
// does not convert.
std::optional<CrlValidity> readValidity(const DerElement& thisUpdate, const DerElement& nextUpdate)
{
    const openssl::Asn1TimePtr last = decodeWholeElement<openssl::Asn1TimePtr>(thisUpdate.whole, d2i_ASN1_TIME);
    const openssl::Asn1TimePtr next =
        last ? decodeWholeElement<openssl::Asn1TimePtr>(nextUpdate.whole, d2i_ASN1_TIME) : openssl::Asn1TimePtr();
    if (!next) {
        return std::nullopt;
    }
    CrlValidity validity;
    validity.thisUpdate = reading::toEpochSeconds(last.get());
    validity.nextUpdate = reading::toEpochSeconds(next.get());
    return validity;
}

// SEQUENCE { userCertificate INTEGER, revocationDate Time }, without crlEntryExtensions. A plain
// date is formatted directly; any other is decoded and printed as the full decoder prints it,
// through the scratch BIO, made on first need.
std::optional<RevokedEntry> readEntry(const DerElement& entry, openssl::BioPtr& scratch)
{
    std::span<const uint8_t> fields = entry.content;
    const std::optional<DerElement> serial = takeDerElement(fields, der_tag::INTEGER);
    const std::optional<DerElement> date = serial ? takeDerTime(fields) : std::nullopt;
    if (!date || !fields.empty()) {
        return std::nullopt;
    }
    // userCertificate INTEGER, here non-negative, in DER's shortest form.
    std::optional<SerialNumber> value = SerialNumber::fromDerContent(serial->content);
    if (!value || value->isNegative()) {
        return std::nullopt;
    }
    RevokedEntry result;
    // The bytes as the full decoder's INTEGER stores them: the magnitude, one zero byte for 0.
    result.serialNumber = value->getMagnitude().empty() ? Bytes{0x00} : value->getMagnitude();
    result.serialValue = std::move(*value);
    const int type = date->tag == der_tag::UTC_TIME ? V_ASN1_UTCTIME : V_ASN1_GENERALIZEDTIME;
    const std::string_view text(reinterpret_cast<const char*>(date->content.data()), date->content.size());
    if (std::optional<std::string> formatted = formatAsn1Time(type, text)) {
        result.revocationDate = std::move(*formatted);
        return result;
    }
    const openssl::Asn1TimePtr decoded = decodeWholeElement<openssl::Asn1TimePtr>(date->whole, d2i_ASN1_TIME);
    if (!decoded) {
        return std::nullopt;
    }
    if (!scratch) {
        scratch = reading::newMemoryBio();
    }
    result.revocationDate = reading::printTime(decoded.get(), *scratch);
    return result;
}

// revokedCertificates SEQUENCE OF SEQUENCE { ... }, at least one entry.
std::optional<std::vector<RevokedEntry>> readRevokedList(const DerElement& list)
{
    if (list.content.empty()) {
        return std::nullopt;
    }
    std::vector<RevokedEntry> entries;
    openssl::BioPtr scratch;
    for (std::span<const uint8_t> rest = list.content; !rest.empty();) {
        const std::optional<DerElement> element = takeDerElement(rest, der_tag::SEQUENCE);
        std::optional<RevokedEntry> entry = element ? readEntry(*element, scratch) : std::nullopt;
        if (!entry) {
            return std::nullopt;
        }
        entries.push_back(std::move(*entry));
    }
    return entries;
}

struct ExtensionList {
    std::vector<CrlExtension> extensions;
    uint32_t crlNumber = 0;
};

// crlExtensions [0] EXPLICIT SEQUENCE OF Extension, where
//   Extension ::= SEQUENCE { extnID OBJECT IDENTIFIER, critical BOOLEAN DEFAULT FALSE,
//                            extnValue OCTET STRING }
// in DER (the flag left out when FALSE, FF when TRUE); only CRL Number, which must be there, and
// Authority Key Identifier, each once and with a value that OpenSSL decodes (its CRL decoder
// fails otherwise). Each extension is read by OpenSSL's extension decoder and the full decoder's
// reader; FormatException as that reader throws.
std::optional<ExtensionList> readExtensions(std::span<const uint8_t> content)
{
    const std::optional<DerElement> list = takeDerElement(content, der_tag::SEQUENCE);
    if (!list || !content.empty()) {
        return std::nullopt;
    }
    ExtensionList result;
    bool numberSeen = false;
    bool keyIdSeen = false;
    for (std::span<const uint8_t> rest = list->content; !rest.empty();) {
        const std::optional<DerElement> element = takeDerElement(rest, der_tag::SEQUENCE);
        if (!element) {
            return std::nullopt;
        }
        const std::optional<DerElement> object = tolm::parser::x509::strictExtensionIdentifier(*element);
        if (!object) {
            return std::nullopt;
        }
        const bool isNumber = std::ranges::equal(object->content, CRL_NUMBER_OID);
        const bool isKeyId = std::ranges::equal(object->content, AUTHORITY_KEY_ID_OID);
        bool& seen = isNumber ? numberSeen : keyIdSeen;
        if ((!isNumber && !isKeyId) || seen) {
            return std::nullopt;
        }
        seen = true;
        const openssl::X509ExtensionPtr decoded =
            decodeWholeElement<openssl::X509ExtensionPtr>(element->whole, d2i_X509_EXTENSION);
        if (!decoded) {
            return std::nullopt;
        }
        if (isNumber) {
            const openssl::Asn1IntegerPtr number(static_cast<ASN1_INTEGER*>(X509V3_EXT_d2i(decoded.get())));
            if (!number) {
                return std::nullopt;
            }
            // The low 32 bits of the value as a long (modular conversion), as readCrlNumber.
            result.crlNumber = static_cast<uint32_t>(ASN1_INTEGER_get(number.get()));
        } else {
            const openssl::AuthorityKeyIdPtr keyId(static_cast<AUTHORITY_KEYID*>(X509V3_EXT_d2i(decoded.get())));
            if (!keyId) {
                return std::nullopt;
            }
        }
        result.extensions.push_back(reading::readExtension(decoded.get()));
    }
    if (!numberSeen) {
        return std::nullopt;
    }
    return result;
}

// signatureValue BIT STRING without unused bits; its content after the unused-bits octet.
std::optional<CrlSignature> readSignature(const DerElement& bits)
{
    if (bits.content.empty() || bits.content[0] != 0) {
        return std::nullopt;
    }
    return crlSignatureOf(Bytes(bits.content.begin() + 1, bits.content.end()));
}

// The elements of a TBSCertList of the profile.
struct TbsElements {
    DerElement issuer;
    DerElement thisUpdate;
    DerElement nextUpdate;
    std::optional<DerElement> revoked;
    DerElement extensions;
};

// TBSCertList ::= SEQUENCE { version INTEGER 1, signature AlgorithmIdentifier, issuer Name,
//     thisUpdate Time, nextUpdate Time, revokedCertificates SEQUENCE OF ... OPTIONAL,
//     crlExtensions [0] EXPLICIT Extensions }
std::optional<TbsElements> splitTbs(std::span<const uint8_t> content)
{
    const std::optional<DerElement> version = takeDerElement(content, der_tag::INTEGER);
    if (!version || !std::ranges::equal(version->whole, VERSION_2)) {
        return std::nullopt;
    }
    const std::optional<DerElement> signature = takeDerElement(content, der_tag::SEQUENCE);
    if (!signature || !std::ranges::equal(signature->whole, ECDSA_WITH_SHA256_ALGORITHM)) {
        return std::nullopt;
    }
    const std::optional<DerElement> issuer = takeDerElement(content, der_tag::SEQUENCE);
    const std::optional<DerElement> thisUpdate = issuer ? takeDerTime(content) : std::nullopt;
    const std::optional<DerElement> nextUpdate = thisUpdate ? takeDerTime(content) : std::nullopt;
    if (!nextUpdate) {
        return std::nullopt;
    }
    const std::optional<DerElement> revoked = takeDerElement(content, der_tag::SEQUENCE);
    const std::optional<DerElement> extensions = takeDerElement(content, TAG_CRL_EXTENSIONS);
    if (!extensions || !content.empty()) {
        return std::nullopt;
    }
    return TbsElements{*issuer, *thisUpdate, *nextUpdate, revoked, *extensions};
}

// CertificateList ::= SEQUENCE { tbsCertList TBSCertList, signatureAlgorithm AlgorithmIdentifier,
//                                signatureValue BIT STRING }
// filling the fields in the order the full decoder fills them.
std::optional<CrlFields> decodeProfile(const std::string& pem)
{
    const std::optional<Bytes> der = readCrlBlock(pem);
    if (!der) {
        return std::nullopt;
    }
    const std::optional<tolm::parser::x509::SignedDerElements> signedCrl =
        tolm::parser::x509::splitEcdsaSha256Signed(*der);
    if (!signedCrl) {
        return std::nullopt;
    }
    const DerElement* const tbs = &signedCrl->toBeSigned;
    const DerElement* const signatureBits = &signedCrl->signatureValue;
    const std::optional<TbsElements> elements = splitTbs(tbs->content);
    if (!elements) {
        return std::nullopt;
    }

    CrlFields fields;
    std::optional<CrlIssuer> issuer = readIssuer(elements->issuer);
    const std::optional<CrlValidity> validity =
        issuer ? readValidity(elements->thisUpdate, elements->nextUpdate) : std::nullopt;
    std::optional<ExtensionList> extensions = validity ? readExtensions(elements->extensions.content) : std::nullopt;
    if (!extensions) {
        return std::nullopt;
    }
    if (elements->revoked) {
        std::optional<std::vector<RevokedEntry>> entries = readRevokedList(*elements->revoked);
        if (!entries) {
            return std::nullopt;
        }
        fields.revokedList = std::move(*entries);
    }
    std::optional<CrlSignature> signature = readSignature(*signatureBits);
    if (!signature) {
        return std::nullopt;
    }
    fields.issuer = std::move(*issuer);
    fields.validity = *validity;
    fields.extensions = std::move(extensions->extensions);
    fields.signature = std::move(*signature);
    fields.crlNumber = extensions->crlNumber;
    fields.signedPart.assign(tbs->whole.begin(), tbs->whole.end());
    return fields;
}

} // namespace

std::optional<CrlFields> decodeCrlFast(const std::string& pem)
{
    DeclineErrors errors;
    std::optional<CrlFields> fields;
    try {
        fields = decodeProfile(pem);
    } catch (const FormatException&) {
        return std::nullopt;
    }
    if (fields) {
        errors.taken();
    }
    return fields;
}

} // namespace movra::zuv::kivo::pckparser
