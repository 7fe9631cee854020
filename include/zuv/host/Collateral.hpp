// The seven collateral texts of one quote, from memory or from a collateral folder.
#pragma once

#include "zuv/JarnTypes.h"
#include "zuv/host/Result.hpp"

#include <array>
#include <filesystem>
#include <string>

namespace movra::zuv::host {

// The collateral of one quote: seven texts without their terminating NUL, in record order.
struct Collateral {
    std::string pckCrlIssuerChain;     // PEM chain of the PCK CRL's issuer and the root CA
    std::string rootCaCrl;             // the root CA's CRL
    std::string pckCrl;                // the PCK CRL
    std::string tcbInfoIssuerChain;    // PEM chain of the TCB signing certificate and the root CA
    std::string tcbInfo;               // TCB information document (JSON)
    std::string qeIdentityIssuerChain; // PEM chain of the QE identity's signer and the root CA
    std::string qeIdentity;            // QE identity document (JSON)
};

// The items of a Collateral in record order.
std::array<const std::string*, JARN_COLLATERAL_ITEM_COUNT> collateralItems(const Collateral& collateral) noexcept;
std::array<std::string*, JARN_COLLATERAL_ITEM_COUNT> collateralItems(Collateral& collateral) noexcept;

// The file names of a collateral folder, in record order.
inline constexpr const char* COLLATERAL_FILE_NAMES[JARN_COLLATERAL_ITEM_COUNT] = {
    "pck_crl_issuer_chain.pem",     "root_ca_crl.pem",  "pck_crl.pem", "tcb_info_issuer_chain.pem", "tcb_info.json",
    "qe_identity_issuer_chain.pem", "qe_identity.json",
};

// Reads the seven files of COLLATERAL_FILE_NAMES from folder. Errors: FileMissing (no such folder,
// or a file missing from it), FileUnreadable, TextHoldsNul (a text may not hold a NUL byte),
// OutOfMemory. The message names the file.
Result<Collateral> loadCollateralFolder(const std::filesystem::path& folder) noexcept;

// A record pointing at the texts of collateral, each size counting the NUL that std::string keeps
// after its characters; valid while collateral lives unchanged. Errors: TextHoldsNul, and
// InvalidArgument for a text too long for a 32-bit size.
Result<CollateralRecord> collateralRecord(const Collateral& collateral) noexcept;

} // namespace movra::zuv::host
