/*
 * Unpacks identifier and value pairs from ASN.1 with OpenSSL and turns every mismatch into an
 * exception. Decoding a pair runs from the type check through the list decoding to the element
 * count and the identifier, each step relying on the one before. The decoded list travels inside
 * the pair because it owns the memory the value points to.
 */
#include "attestationparsers/x509/Asn1PairList.h"

#include "attestationparsers/ParserExceptions.h"
#include "attestationparsers/x509/OpensslReaders.h"
#include "opensslhelpers/OpensslError.h"

namespace movra::zuv::tolm::parser::x509 {

void checkAsn1Type(std::string_view oid, const ASN1_TYPE& value, int expectedType)
{
    const int actualType = ASN1_TYPE_get(&value);
    if (actualType != expectedType) {
        throw FormatException("OID [" + std::string(oid) + "] type expected [" + std::to_string(expectedType) +
                              "] given [" + std::to_string(actualType) + "]");
    }
}

void checkAsn1TypeAndLength(std::string_view oid, const ASN1_TYPE& value, int expectedType, int expectedLength)
{
    checkAsn1Type(oid, value, expectedType);
    // The union is read as a string, so the expected type must be one that OpenSSL stores that
    // way. A null string counts as length 0.
    const int actualLength = value.value.asn1_string != nullptr ? ASN1_STRING_length(value.value.asn1_string) : 0;
    if (actualLength != expectedLength) {
        throw FormatException("OID [" + std::string(oid) + "] length expected [" + std::to_string(expectedLength) +
                              "] given [" + std::to_string(actualLength) + "]");
    }
}

openssl::Asn1TypeListPtr decodeSequenceList(const ASN1_TYPE& sequence)
{
    // For a SEQUENCE, OpenSSL keeps the whole encoding (tag, length and content) undecoded.
    const ASN1_STRING* encoding = sequence.value.sequence;
    // The decoder advances the pointer it is given, so it works on this local cursor and the
    // encoding stays untouched.
    const unsigned char* cursor = encoding != nullptr ? ASN1_STRING_get0_data(encoding) : nullptr;
    const long length = encoding != nullptr ? ASN1_STRING_length(encoding) : 0;
    openssl::Asn1TypeListPtr list(cursor != nullptr ? d2i_ASN1_SEQUENCE_ANY(nullptr, &cursor, length) : nullptr);
    if (!list) {
        throw FormatException("d2i_ASN1_SEQUENCE_ANY failed " + openssl::takeOldestErrorText());
    }
    return list;
}

int listSize(const STACK_OF(ASN1_TYPE) & list)
{
    return sk_ASN1_TYPE_num(&list);
}

const ASN1_TYPE& listElement(const STACK_OF(ASN1_TYPE) & list, int index)
{
    // Outside the list OpenSSL returns null, which must not be dereferenced, so callers check the
    // size first.
    return *sk_ASN1_TYPE_value(&list, index);
}

Asn1Pair decodePair(std::string_view parentOid, const ASN1_TYPE& element)
{
    checkAsn1Type(parentOid, element, V_ASN1_SEQUENCE);
    Asn1Pair pair;
    pair.elements = decodeSequenceList(element);
    const int count = listSize(*pair.elements);
    // Has to precede the element reads below, which use indexes 0 and 1 untested.
    if (count != 2) {
        throw InvalidExtensionException("OID tuple [" + std::string(parentOid) +
                                        "] expected number of elements is [2] given [" + std::to_string(count) + "]");
    }
    const ASN1_TYPE& identifier = listElement(*pair.elements, 0);
    checkAsn1Type(parentOid, identifier, V_ASN1_OBJECT);
    pair.oid = identifier.value.object != nullptr ? objectToNumericText(*identifier.value.object) : std::string();
    // Points into the list held by the pair, so the pair must be kept alive while the value is in
    // use.
    pair.value = &listElement(*pair.elements, 1);
    return pair;
}

} // namespace movra::zuv::tolm::parser::x509
