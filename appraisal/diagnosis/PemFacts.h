// Facts read with OpenSSL from the PEM texts of a collateral set, for the host's diagnosis: nothing
// here verifies anything.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace movra::zuv::appraisal::diagnosis {

// The upper-case hex SHA-256 of the DER of the last certificate of a PEM chain (its root), or
// nullopt when the text holds no certificate.
std::optional<std::string> lastCertificateFingerprint(std::string_view pemChain);

// The common name of the issuer of the first certificate of a PEM chain, or nullopt.
std::optional<std::string> firstCertificateIssuerName(std::string_view pemChain);

// The common name of the issuer of a PEM CRL, or nullopt.
std::optional<std::string> crlIssuerName(std::string_view pemCrl);

// The first PEM certificate block of a chain (with its BEGIN and END lines), or empty.
std::string firstCertificateBlock(std::string_view pemChain);

// True when a text meant to be PEM reads as DER instead: no BEGIN line, and a first byte that
// starts an ASN.1 SEQUENCE.
bool looksLikeDer(std::string_view text) noexcept;

} // namespace movra::zuv::appraisal::diagnosis
