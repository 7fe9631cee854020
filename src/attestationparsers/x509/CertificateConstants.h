// The fixed names of the attestation PKI and the phrases by which the verifiers recognise the
// roles of its certificates. All comparisons are exact, byte-wise and case-sensitive.
#pragma once

#include "attestationparsers/x509/DistinguishedName.h"

#include <optional>
#include <string>
#include <string_view>

namespace movra::zuv::tolm::parser::x509 {

// The attributes that every fixed name of the PKI shares.
inline constexpr std::string_view PKI_COUNTRY_NAME = "US";
inline constexpr std::string_view PKI_ORGANIZATION_NAME = "Movra Corporation";
inline constexpr std::string_view PKI_LOCALITY_NAME = "Brolvik";
inline constexpr std::string_view PKI_STATE_NAME = "CA";

// The common names of the three CAs.
inline constexpr std::string_view ROOT_CA_COMMON_NAME = "Movra ZUV Root CA";
inline constexpr std::string_view PCK_PLATFORM_CA_COMMON_NAME = "Movra ZUV PCK Platform CA";
inline constexpr std::string_view PCK_PROCESSOR_CA_COMMON_NAME = "Movra ZUV PCK Processor CA";

// The raw texts of the fixed names (", " separators: never equal to a printed name, which only
// the attributes decide).
inline constexpr std::string_view ROOT_CA_RAW_NAME =
    "CN=Movra ZUV Root CA, O=Movra Corporation, L=Brolvik, ST=CA, C=US";
inline constexpr std::string_view PCK_PLATFORM_CA_RAW_NAME =
    "CN=Movra ZUV PCK Platform CA, O=Movra Corporation, L=Brolvik, ST=CA, C=US";
inline constexpr std::string_view PCK_PROCESSOR_CA_RAW_NAME =
    "CN=Movra ZUV PCK Processor CA, O=Movra Corporation, L=Brolvik, ST=CA, C=US";

// The fixed names of the root CA and of the two CAs that issue PCK certificates, compared with
// certificate names by DistinguishedName equality (the five attributes; raw takes no part).
extern const DistinguishedName ROOT_CA_DN;
extern const DistinguishedName PCK_PLATFORM_CA_DN;
extern const DistinguishedName PCK_PROCESSOR_CA_DN;

// Phrases looked for inside a subject common name (commonNameContains).
// The root CA certificate.
inline constexpr std::string_view ROOT_CA_CN_PHRASE = "ZUV Root CA";
// The PCK certificate.
inline constexpr std::string_view PCK_CERT_CN_PHRASE = "ZUV PCK Certificate";
// The TCB signing certificate.
inline constexpr std::string_view TCB_SIGNING_CN_PHRASE = "ZUV TCB Signing";
// An intermediate CA certificate.
inline constexpr std::string_view CA_CN_PHRASE = "CA";

// True when the name's common name contains the text as a contiguous, case-sensitive substring.
bool commonNameContains(const DistinguishedName& name, std::string_view text);

// Phrases of the issuer common name that give a PCK certificate's CA type, tested in this order.
inline constexpr std::string_view PROCESSOR_CA_CN_PHRASE = "Processor";
inline constexpr std::string_view PLATFORM_CA_CN_PHRASE = "Platform";
// The CA type texts.
inline constexpr std::string_view PROCESSOR_CA_TYPE = "processor";
inline constexpr std::string_view PLATFORM_CA_TYPE = "platform";

// The CA type of a PCK certificate from its issuer's name: "processor" when the issuer common name
// contains "Processor", otherwise "platform" when it contains "Platform", otherwise absent.
std::optional<std::string> pckCaType(const DistinguishedName& pckIssuer);

} // namespace movra::zuv::tolm::parser::x509
