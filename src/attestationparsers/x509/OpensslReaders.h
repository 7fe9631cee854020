// Plain readers that copy the fields of decoded OpenSSL objects (names, extensions, times, numbers,
// ECDSA signatures) into owned values. They throw nothing of their own: a failure is an empty or
// absent result, with OpenSSL's reason left on its error queue, so that the certificate model and
// the CRL decoder can each raise their own exception with their own message.
#pragma once

#include <openssl/x509.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace movra::zuv::tolm::parser::x509 {

// The six texts of a distinguished name.
struct NameFields {
    std::string raw;
    std::string commonName;
    std::string countryName;
    std::string organizationName;
    std::string localityName;
    std::string stateName;
};

// The fields of an extension: numeric identifier, name, value, the content of its extnValue
// OCTET STRING (the DER of the extension's own structure), and its critical flag as OpenSSL reads
// it (any non-zero octet is TRUE, an explicit FALSE is FALSE).
struct ExtensionFields {
    int32_t nid = 0;
    std::string name;
    std::vector<uint8_t> value;
    std::vector<uint8_t> encodedValue;
    bool critical = false;
};

// The two numbers of an ECDSA-Sig-Value, each unsigned big-endian in shortest form.
struct EcdsaSignatureParts {
    std::vector<uint8_t> r;
    std::vector<uint8_t> s;
};

// The name as X509_NAME_print_ex prints it with XN_FLAG_RFC2253 and indent 0 (attributes in
// reverse encoded order, separated by "," without spaces); empty when nothing is printed.
std::string printNameRfc2253(const X509_NAME& name);

// The UTF-8 text of the first entry with this NID. Empty when the name has no entries, no entry
// has the NID, the entry's data is missing or empty, the UTF-8 conversion fails, or the UTF-8
// length differs from the stored data length (non-ASCII text, two-byte string types).
std::string readNameAttribute(const X509_NAME& name, int nid);

// Name ::= SEQUENCE OF RelativeDistinguishedName
// RelativeDistinguishedName ::= SET OF AttributeTypeAndValue { type OBJECT IDENTIFIER, value ANY }
// raw (RFC 2253 text) and the attributes CN (13), C (14), O (17), L (15), ST (16).
NameFields readNameFields(const X509_NAME& name);

// nid <- OBJ_obj2nid of the object. For nid 0: name <- the dotted numeric OID, value <- the raw
// content of the extension's octet string. Otherwise name <- OBJ_nid2ln, value <- the text of
// X509V3_EXT_print (flags 0, indent 0) with every CR and LF removed, or the raw octet string
// content when printing fails. encodedValue <- the raw octet string content in both cases (empty
// when there is none). Absent (std::nullopt) for an unknown object without data.
std::optional<ExtensionFields> readExtensionFields(const X509_EXTENSION& extension);

// The time as seconds since 1970-01-01T00:00:00Z: days * 86400 + seconds, with the difference
// from 1970-01-01T00:00:00Z computed by ASN1_TIME_diff. No check time takes part: a time reads the
// same whenever it is read. Absent when the time cannot be read.
std::optional<int64_t> asn1TimeToEpochSeconds(const ASN1_TIME& time);

// The magnitude of the number, big-endian, without leading zero bytes; empty for 0.
std::vector<uint8_t> bignumToShortestBytes(const BIGNUM& number);

// The INTEGER converted through ASN1_INTEGER_to_BN, as bignumToShortestBytes; empty for 0 and when
// the conversion fails.
std::vector<uint8_t> asn1IntegerToShortestBytes(const ASN1_INTEGER& integer);

// The content bytes of any ASN.1 string (OCTET STRING, BIT STRING, ...), as OpenSSL stores them.
std::vector<uint8_t> asn1StringBytes(const ASN1_STRING& string);

// The object identifier in dotted decimal (OBJ_obj2txt, numeric, 1024-byte buffer): the text cut to
// 1023 characters, or empty when OBJ_obj2txt fails. Content that objectIdentifierText converts, to a
// text that fits the buffer, is converted there (the same text without OpenSSL's converter).
std::string objectToNumericText(const ASN1_OBJECT& object);

// Decodes a DER ECDSA-Sig-Value (d2i_ECDSA_SIG) into r and s; absent when it does not decode.
std::optional<EcdsaSignatureParts> decodeEcdsaSignature(std::span<const uint8_t> der);

} // namespace movra::zuv::tolm::parser::x509
