// The object identifiers of the ZUV platform extension of PCK certificates and the fields that a
// complete extension must hold.
#pragma once

#include "attestationparsers/x509/Extension.h"

#include <array>
#include <string_view>

namespace movra::zuv::tolm::parser::x509 {

// The extension itself; its value is a SEQUENCE of 5 (OID, value) pairs.
inline constexpr std::string_view ZUV_EXTENSION_OID = "2.25.7304.1.13.1";
// OCTET STRING, 16 bytes.
inline constexpr std::string_view PPID_OID = "2.25.7304.1.13.1.1";
// SEQUENCE of 18 (OID, value) pairs.
inline constexpr std::string_view TCB_OID = "2.25.7304.1.13.1.2";
// INTEGER each: TCB_OID + ".k" for component k.
inline constexpr std::string_view TCB_COMP01_OID = "2.25.7304.1.13.1.2.1";
inline constexpr std::string_view TCB_COMP02_OID = "2.25.7304.1.13.1.2.2";
inline constexpr std::string_view TCB_COMP03_OID = "2.25.7304.1.13.1.2.3";
inline constexpr std::string_view TCB_COMP04_OID = "2.25.7304.1.13.1.2.4";
inline constexpr std::string_view TCB_COMP05_OID = "2.25.7304.1.13.1.2.5";
inline constexpr std::string_view TCB_COMP06_OID = "2.25.7304.1.13.1.2.6";
inline constexpr std::string_view TCB_COMP07_OID = "2.25.7304.1.13.1.2.7";
inline constexpr std::string_view TCB_COMP08_OID = "2.25.7304.1.13.1.2.8";
inline constexpr std::string_view TCB_COMP09_OID = "2.25.7304.1.13.1.2.9";
inline constexpr std::string_view TCB_COMP10_OID = "2.25.7304.1.13.1.2.10";
inline constexpr std::string_view TCB_COMP11_OID = "2.25.7304.1.13.1.2.11";
inline constexpr std::string_view TCB_COMP12_OID = "2.25.7304.1.13.1.2.12";
inline constexpr std::string_view TCB_COMP13_OID = "2.25.7304.1.13.1.2.13";
inline constexpr std::string_view TCB_COMP14_OID = "2.25.7304.1.13.1.2.14";
inline constexpr std::string_view TCB_COMP15_OID = "2.25.7304.1.13.1.2.15";
inline constexpr std::string_view TCB_COMP16_OID = "2.25.7304.1.13.1.2.16";
// INTEGER.
inline constexpr std::string_view PCESVN_OID = "2.25.7304.1.13.1.2.17";
// OCTET STRING, 16 bytes.
inline constexpr std::string_view CPUSVN_OID = "2.25.7304.1.13.1.2.18";
// OCTET STRING, 2 bytes.
inline constexpr std::string_view PCEID_OID = "2.25.7304.1.13.1.3";
// OCTET STRING, 6 bytes.
inline constexpr std::string_view FMSPC_OID = "2.25.7304.1.13.1.4";
// ENUMERATED.
inline constexpr std::string_view ZUV_TYPE_OID = "2.25.7304.1.13.1.5";

// The component identifiers in component order: index 0 holds TCB_COMP01_OID.
inline constexpr std::array<std::string_view, 16> TCB_COMPONENT_OIDS = {
    TCB_COMP01_OID, TCB_COMP02_OID, TCB_COMP03_OID, TCB_COMP04_OID, TCB_COMP05_OID, TCB_COMP06_OID,
    TCB_COMP07_OID, TCB_COMP08_OID, TCB_COMP09_OID, TCB_COMP10_OID, TCB_COMP11_OID, TCB_COMP12_OID,
    TCB_COMP13_OID, TCB_COMP14_OID, TCB_COMP15_OID, TCB_COMP16_OID,
};

// The fields of the extension, in the order in which missing ones are reported.
inline constexpr std::array<Extension::Type, 5> REQUIRED_PCK_EXTENSIONS = {
    Extension::Type::PPID,     Extension::Type::PCEID, Extension::Type::FMSPC,
    Extension::Type::ZUV_TYPE, Extension::Type::TCB,
};

// The fields of the TCB, in the order in which missing ones are reported.
inline constexpr std::array<Extension::Type, 18> REQUIRED_TCB_EXTENSIONS = {
    Extension::Type::CPUSVN,
    Extension::Type::PCESVN,
    Extension::Type::ZUV_TCB_COMP01_SVN,
    Extension::Type::ZUV_TCB_COMP02_SVN,
    Extension::Type::ZUV_TCB_COMP03_SVN,
    Extension::Type::ZUV_TCB_COMP04_SVN,
    Extension::Type::ZUV_TCB_COMP05_SVN,
    Extension::Type::ZUV_TCB_COMP06_SVN,
    Extension::Type::ZUV_TCB_COMP07_SVN,
    Extension::Type::ZUV_TCB_COMP08_SVN,
    Extension::Type::ZUV_TCB_COMP09_SVN,
    Extension::Type::ZUV_TCB_COMP10_SVN,
    Extension::Type::ZUV_TCB_COMP11_SVN,
    Extension::Type::ZUV_TCB_COMP12_SVN,
    Extension::Type::ZUV_TCB_COMP13_SVN,
    Extension::Type::ZUV_TCB_COMP14_SVN,
    Extension::Type::ZUV_TCB_COMP15_SVN,
    Extension::Type::ZUV_TCB_COMP16_SVN,
};

} // namespace movra::zuv::tolm::parser::x509
