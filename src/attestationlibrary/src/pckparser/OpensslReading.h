// Small readers that copy fields out of OpenSSL objects into plain values, following the rules of the
// certificate model for names, extensions, times and numbers. Private to the CRL decoder; every
// failure is a FormatException of the CRL decoder.
#pragma once

#include "attestationlibrary/src/pckparser/CrlRecords.h"
#include "opensslhelpers/OpensslTypes.h"

#include <cstdint>
#include <string>

namespace movra::zuv::kivo::pckparser::reading {

// OpenSSL's text for the oldest error on this thread's queue, which it takes off the queue.
std::string errorText();

// A new, empty memory BIO; std::bad_alloc when none can be made.
openssl::BioPtr newMemoryBio();

// Everything written into a memory BIO so far, as text (empty when it holds nothing).
std::string bioText(BIO* bio);

// The bytes of an ASN.1 string (empty for a missing or empty one).
Bytes stringBytes(const ASN1_STRING* string);

// A non-negative big number as big-endian bytes in shortest form (empty for 0).
Bytes bignumBytes(const BIGNUM* number);

// The whole name as X509_NAME_print_ex prints it with XN_FLAG_RFC2253 (attributes in reverse of their
// encoded order, "," between them); empty when nothing is printed.
std::string printName(const X509_NAME* name);

// The first attribute with this NID as UTF-8 text; empty when the name has no entries, no entry has the
// NID, the entry or its data is missing or empty, the UTF-8 conversion fails, or the UTF-8 text's length
// differs from the stored data length (non-ASCII text, two-byte string types).
std::string readNameAttribute(const X509_NAME* name, int nid);

// A time in seconds since 1970-01-01T00:00:00Z, as certificate times are read
// (x509::asn1TimeToEpochSeconds). FormatException with OpenSSL's error text when it cannot be read.
int64_t toEpochSeconds(const ASN1_TIME* time);

// The time as ASN1_TIME_print writes it ("Mar 29 12:00:00 2019 GMT"), read back as one line of at most
// 255 characters; empty when printing or reading fails. The plain UTCTime and GeneralizedTime forms
// are formatted without OpenSSL (formatAsn1Time, same text); any other time is printed through
// scratch, a memory BIO that is emptied first, so one BIO serves any number of times (what it holds
// afterwards is unspecified).
std::string printTime(const ASN1_TIME* time, BIO& scratch);

// One extension. Known object: OpenSSL's long name, and the text X509V3_EXT_print writes (flags 0,
// indent 0) with every CR and LF removed, or the octet string's content when printing fails. Unknown
// object (nid 0): the dotted object identifier, and the octet string's content; FormatException
// "Invalid Extension" when there is no octet string.
CrlExtension readExtension(X509_EXTENSION* extension);

} // namespace movra::zuv::kivo::pckparser::reading
