/*
 * Derives a unit's folder, display name and file list from its identity alone, and converts CA
 * types and FMSPCs to and from text. Nothing here touches the disk, and the only shared data are
 * constant tables.
 */
#include "appraisal/collateral/StoreLayout.h"

#include "zuv/host/HexText.hpp"

#include <algorithm>

namespace movra::zuv::collateral {

namespace {

// Each number is an index into the array of host::collateralItems, and across the four tables 0 to
// 6 each occur once. The order within a table is also the order of Unit::texts, so swapping two
// entries would change what texts[0] means.
constexpr UnitFile ROOT_CA_CRL_FILES[] = {{"root_ca_crl.pem", 1}};
constexpr UnitFile QE_IDENTITY_FILES[] = {{"qe_identity.json", 6}, {"qe_identity_issuer_chain.pem", 5}};
constexpr UnitFile PCK_CRL_FILES[] = {{"pck_crl.pem", 2}, {"pck_crl_issuer_chain.pem", 0}};
constexpr UnitFile TCB_INFO_FILES[] = {{"tcb_info.json", 4}, {"tcb_info_issuer_chain.pem", 3}};

} // namespace

bool UnitId::operator==(const UnitId& other) const
{
    // A field counts only for the kind that uses it: two PCK CRL ids with the same CA type are
    // equal even if their FMSPCs differ.
    return kind == other.kind && (kind != UnitKind::PckCrl || caType == other.caType) &&
           (kind != UnitKind::TcbInfo || fmspc == other.fmspc);
}

std::string_view caTypeName(CaType caType) noexcept
{
    // The word is also a folder name in the store and is read back by parseCaType, so the two must
    // change together.
    return caType == CaType::Processor ? "processor" : "platform";
}

std::optional<CaType> parseCaType(std::string_view text) noexcept
{
    if (text == "platform") {
        return CaType::Platform;
    }
    if (text == "processor") {
        return CaType::Processor;
    }
    return std::nullopt;
}

std::string fmspcText(const Fmspc& fmspc)
{
    return host::toHex(fmspc);
}

std::optional<Fmspc> parseFmspc(std::string_view text) noexcept
{
    Fmspc fmspc{};
    const auto bytes = host::parseHex(text, fmspc.size());
    if (!bytes) {
        return std::nullopt;
    }
    // The array has room for six bytes, the length asked of parseHex above.
    std::copy(bytes->begin(), bytes->end(), fmspc.begin());
    return fmspc;
}

std::filesystem::path unitFolder(const UnitId& unit)
{
    switch (unit.kind) {
    case UnitKind::RootCaCrl:
        return "root-ca-crl";
    case UnitKind::QeIdentity:
        return "qe-identity";
    case UnitKind::PckCrl:
        return std::filesystem::path("pck-crl") / caTypeName(unit.caType);
    case UnitKind::TcbInfo:
        break;
    }
    return std::filesystem::path("tcb-info") / fmspcText(unit.fmspc);
}

std::string unitName(const UnitId& unit)
{
    return unitFolder(unit).string();
}

std::span<const UnitFile> unitFiles(UnitKind kind) noexcept
{
    switch (kind) {
    case UnitKind::RootCaCrl:
        // The returned span views a table with static storage, so it stays valid after the call.
        return ROOT_CA_CRL_FILES;
    case UnitKind::QeIdentity:
        return QE_IDENTITY_FILES;
    case UnitKind::PckCrl:
        return PCK_CRL_FILES;
    case UnitKind::TcbInfo:
        break;
    }
    return TCB_INFO_FILES;
}

std::vector<UnitId> unitsForPlatform(const Fmspc& fmspc, CaType caType)
{
    return {UnitId::rootCaCrl(), UnitId::qeIdentity(), UnitId::pckCrl(caType), UnitId::tcbInfo(fmspc)};
}

} // namespace movra::zuv::collateral
