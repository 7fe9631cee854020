// Where each unit of collateral lives in a store (and in the served tree, which has the same layout):
//   root-ca-crl/                root_ca_crl.pem
//   qe-identity/                qe_identity.json, qe_identity_issuer_chain.pem
//   pck-crl/<platform|processor>/  pck_crl.pem, pck_crl_issuer_chain.pem
//   tcb-info/<FMSPC, 12 upper-case hex digits>/  tcb_info.json, tcb_info_issuer_chain.pem
// A unit's path follows from its identity alone, so a lookup costs the same whatever the store holds.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace movra::zuv::collateral {

using Fmspc = std::array<uint8_t, 6>;

enum class CaType { Platform, Processor };

enum class UnitKind { RootCaCrl, QeIdentity, PckCrl, TcbInfo };

// Which unit: the CA type only for a PCK CRL, the FMSPC only for TCB information.
struct UnitId {
    UnitKind kind = UnitKind::RootCaCrl;
    CaType caType = CaType::Platform;
    Fmspc fmspc{};

    static UnitId rootCaCrl() { return {UnitKind::RootCaCrl, CaType::Platform, {}}; }
    static UnitId qeIdentity() { return {UnitKind::QeIdentity, CaType::Platform, {}}; }
    static UnitId pckCrl(CaType caType) { return {UnitKind::PckCrl, caType, {}}; }
    static UnitId tcbInfo(const Fmspc& fmspc) { return {UnitKind::TcbInfo, CaType::Platform, fmspc}; }

    bool operator==(const UnitId& other) const;
};

// One file of a unit and the collateral record item (0 to 6) it holds.
struct UnitFile {
    std::string_view name;
    size_t item;
};

// "platform" or "processor".
std::string_view caTypeName(CaType caType) noexcept;
std::optional<CaType> parseCaType(std::string_view text) noexcept;

// The FMSPC as 12 upper-case hex digits, and back (either case accepted, exactly 12 digits).
std::string fmspcText(const Fmspc& fmspc);
std::optional<Fmspc> parseFmspc(std::string_view text) noexcept;

// The unit's folder relative to the store's (or the served tree's) top, e.g. "tcb-info/00906EA10000".
std::filesystem::path unitFolder(const UnitId& unit);

// The unit's name as shown to people: its folder as text.
std::string unitName(const UnitId& unit);

// The files of a unit of that kind, the dated item first.
std::span<const UnitFile> unitFiles(UnitKind kind) noexcept;

// The four units that hold the collateral of a quote with that FMSPC and CA type, shared ones first.
std::vector<UnitId> unitsForPlatform(const Fmspc& fmspc, CaType caType);

} // namespace movra::zuv::collateral
