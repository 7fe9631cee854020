// Decoding of one certificate revocation list into the plain records of CrlRecords.h.
//
//   CertificateList ::= SEQUENCE {
//       tbsCertList          TBSCertList,
//       signatureAlgorithm   AlgorithmIdentifier,
//       signatureValue       BIT STRING }            -- DER ECDSA-Sig-Value ::= SEQUENCE { r INTEGER, s INTEGER }
//   TBSCertList ::= SEQUENCE {
//       version              INTEGER OPTIONAL,
//       signature            AlgorithmIdentifier,
//       issuer               Name,
//       thisUpdate           Time,                  -- UTCTime or GeneralizedTime
//       nextUpdate           Time OPTIONAL,         -- required here
//       revokedCertificates  SEQUENCE OF SEQUENCE {
//           userCertificate      INTEGER,
//           revocationDate       Time,
//           crlEntryExtensions   Extensions OPTIONAL } OPTIONAL,   -- none critical here
//       crlExtensions    [0] Extensions OPTIONAL }    -- CRL Number (2.5.29.20) required here; only it
//                                                     -- and Authority Key Identifier may be critical
//
// Every reader takes a decoded CRL that stays owned by the caller and throws FormatException (with
// OpenSSL's error text, see each function) when a field cannot be read. All OpenSSL objects that a
// reader makes are released on every path.
#pragma once

#include "attestationlibrary/src/pckparser/CrlRecords.h"
#include "attestationlibrary/src/pckparser/FormatException.h"
#include "opensslhelpers/OpensslTypes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace movra::zuv::kivo::pckparser {

// The first PEM CRL block of the text (text before it is skipped, after it ignored, nothing after an
// embedded NUL seen). FormatException with OpenSSL's error text when there is none.
openssl::X509CrlPtr parseCrlPem(const std::string& pem);

// The issuer name: raw one-line text and the five attributes. FormatException when there is no issuer.
CrlIssuer readCrlIssuer(const X509_CRL& crl);

// thisUpdate and nextUpdate as epoch seconds, read as certificate times are. FormatException when either is missing (a
// CRL without nextUpdate) or not convertible.
CrlValidity readCrlValidity(const X509_CRL& crl);

// All CRL extensions in CRL order. FormatException "Invalid Extension" for an extension with an
// unrecognised object and no value, and "Unsupported critical CRL extension [" + name + "]" for one
// marked critical other than CRL Number and Authority Key Identifier.
std::vector<CrlExtension> readCrlExtensions(const X509_CRL& crl);

// All revoked entries in CRL order (an empty list when there are none). An entry whose serial or date
// cannot be read is kept as an empty entry. FormatException "Unsupported critical CRL entry extension
// [" + name + "]" for an entry with an extension marked critical.
std::vector<RevokedEntry> readRevokedEntries(const X509_CRL& crl);

// The signature bit string's content and, when it is a DER ECDSA-Sig-Value, r and s (otherwise empty,
// without an exception). FormatException when the signature or its algorithm is missing.
CrlSignature readCrlSignature(const X509_CRL& crl);

// The signature record of a signature bit string's content: r and s when it is a DER
// ECDSA-Sig-Value (trailing bytes after it allowed), otherwise empty, without an exception.
CrlSignature crlSignatureOf(Bytes rawDer);

// The low 32 bits of the CRL Number extension's value. FormatException when the extension is absent,
// present more than once or not an INTEGER.
uint32_t readCrlNumber(const X509_CRL& crl);

// Every field of the CRL through the readers above, in this order: issuer, validity, extensions,
// revoked entries, signature, CRL number (signedPart stays empty). Throws as they do.
CrlFields readCrlFields(const X509_CRL& crl);

} // namespace movra::zuv::kivo::pckparser
