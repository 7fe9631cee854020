// The plain records into which a decoded CRL is copied. They own all their data and hold no OpenSSL
// object.
#pragma once

#include "attestationparsers/x509/SerialNumber.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace movra::zuv::kivo::pckparser {

using Bytes = std::vector<uint8_t>;

// The CRL's issuer name. raw is the whole name on one line (attributes in reverse of their encoded
// order, separated by commas); the five attributes are empty when absent or not plain UTF-8 text.
struct CrlIssuer {
    std::string raw;
    std::string commonName;
    std::string countryName;
    std::string organizationName;
    std::string localityName;
    std::string stateName;

    // Equal when the five attributes are byte-wise equal; raw takes no part.
    friend bool operator==(const CrlIssuer& left, const CrlIssuer& right);
};

// thisUpdate and nextUpdate, in seconds since 1970-01-01T00:00:00Z.
struct CrlValidity {
    int64_t thisUpdate = 0;
    int64_t nextUpdate = 0;

    // True when time is not later than nextUpdate; thisUpdate is not looked at.
    bool isValid(int64_t time) const { return time <= nextUpdate; }

    friend bool operator==(const CrlValidity&, const CrlValidity&) = default;
};

// One CRL extension: OpenSSL's numeric identifier of its object (0 when unknown), its long name (the
// dotted object identifier when unknown), and its value: OpenSSL's printed text on one line, or the raw
// content of the extension's octet string when OpenSSL cannot print it.
struct CrlExtension {
    int32_t nid = 0;
    std::string name;
    Bytes value;

    friend bool operator==(const CrlExtension&, const CrlExtension&) = default;
};

// One revoked certificate: the revocation time as OpenSSL prints it ("Mar 29 12:00:00 2019 GMT"), the
// serial number's magnitude as unsigned big-endian bytes, as the INTEGER stores them (no sign byte; one
// zero byte for 0), and the serial as an integer, sign included, which revocation compares (absent for an
// entry whose serial could not be read).
struct RevokedEntry {
    std::string revocationDate;
    Bytes serialNumber;
    std::optional<tolm::parser::x509::SerialNumber> serialValue;

    friend bool operator==(const RevokedEntry&, const RevokedEntry&) = default;
};

// The CRL's signature: rawDer is the signature bit string's content; r and s are the two numbers of
// the DER ECDSA-Sig-Value in shortest big-endian form, both empty when rawDer is not one.
struct CrlSignature {
    Bytes rawDer;
    Bytes r;
    Bytes s;

    friend bool operator==(const CrlSignature&, const CrlSignature&) = default;
};

// Everything a CRL store keeps of one CRL. signedPart is the TBSCertList's encoding as it was read,
// kept only by the fast decoder (CrlFastDecoding.h); the full decoder leaves it empty, since its
// OpenSSL CRL holds that encoding itself.
struct CrlFields {
    CrlIssuer issuer;
    CrlValidity validity;
    std::vector<CrlExtension> extensions;
    std::vector<RevokedEntry> revokedList;
    CrlSignature signature;
    uint32_t crlNumber = 0;
    Bytes signedPart;
};

} // namespace movra::zuv::kivo::pckparser
