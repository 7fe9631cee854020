// Decoding of the (OBJECT IDENTIFIER, value) pair lists that the ZUV platform extension is made of,
// with the type and length checks of its fields.
#pragma once

#include "opensslhelpers/OpensslTypes.h"

#include <string>
#include <string_view>

namespace movra::zuv::tolm::parser::x509 {

// Throws FormatException "OID [oid] type expected [expected] given [actual]" when the value's ASN.1
// type (as OpenSSL reports it: INTEGER 2, OCTET STRING 4, OBJECT 6, ENUMERATED 10, SEQUENCE 16)
// differs from the expected one.
void checkAsn1Type(std::string_view oid, const ASN1_TYPE& value, int expectedType);

// checkAsn1Type, then FormatException "OID [oid] length expected [expected] given [actual]" when the
// content length of the string value differs from the expected one.
void checkAsn1TypeAndLength(std::string_view oid, const ASN1_TYPE& value, int expectedType, int expectedLength);

// Decodes the content of a SEQUENCE value as a list of values (d2i_ASN1_SEQUENCE_ANY). The value
// must already be known to be a SEQUENCE. Throws FormatException
// "d2i_ASN1_SEQUENCE_ANY failed " + OpenSSL error text.
openssl::Asn1TypeListPtr decodeSequenceList(const ASN1_TYPE& sequence);

// The number of values in a decoded list.
int listSize(const STACK_OF(ASN1_TYPE) & list);

// The value at an index below listSize.
const ASN1_TYPE& listElement(const STACK_OF(ASN1_TYPE) & list, int index);

// One decoded pair: the list that owns both elements, the identifier as dotted text, and the value
// (owned by the list).
struct Asn1Pair {
    openssl::Asn1TypeListPtr elements;
    std::string oid;
    const ASN1_TYPE* value = nullptr;
};

// Pair ::= SEQUENCE { identifier OBJECT IDENTIFIER, value ANY DEFINED BY identifier }
// Decodes one element of a pair list whose identifier is parentOid:
// - not a SEQUENCE: FormatException "OID [parentOid] type expected [16] given [t]";
// - content not decodable: FormatException "d2i_ASN1_SEQUENCE_ANY failed ...";
// - not exactly 2 elements: InvalidExtensionException
//   "OID tuple [parentOid] expected number of elements is [2] given [n]";
// - first element not an OBJECT IDENTIFIER: FormatException "OID [parentOid] type expected [6] given [t]".
Asn1Pair decodePair(std::string_view parentOid, const ASN1_TYPE& element);

} // namespace movra::zuv::tolm::parser::x509
