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

// The member names of a collateral bundle, in record order: the file names without extension.
inline constexpr const char* COLLATERAL_BUNDLE_NAMES[JARN_COLLATERAL_ITEM_COUNT] = {
    "pck_crl_issuer_chain",     "root_ca_crl", "pck_crl", "tcb_info_issuer_chain", "tcb_info",
    "qe_identity_issuer_chain", "qe_identity",
};

// Reads the seven files of COLLATERAL_FILE_NAMES from folder. A certificate chain or CRL file may be
// PEM or DER (certificates one after another, one CRL); DER is turned into PEM here, before the
// enclave sees it. Errors: FileMissing (no such folder, or a file missing from it), FileUnreadable
// (also DER that does not decode), TextHoldsNul (a text may not hold a NUL byte), OutOfMemory. The
// message names the file.
Result<Collateral> loadCollateralFolder(const std::filesystem::path& folder) noexcept;

// Reads a collateral bundle: one JSON object whose members are COLLATERAL_BUNDLE_NAMES, each a string
// holding that item's text (PEM for the chains and CRLs); tcb_info and qe_identity may also be the
// document's JSON object itself. Every member is required and no other is allowed, and the JSON may
// nest at most MAX_JSON_NESTING_DEPTH deep (JsonInput.hpp). Errors: FileMissing, FileUnreadable (also a
// bundle that is not such an object, the message naming the file and the member, and a path that is neither a regular
// file nor the standard input, such as a FIFO, refused before it is opened), TextHoldsNul, OutOfMemory.
Result<Collateral> loadCollateralBundle(const std::filesystem::path& bundle) noexcept;

// loadCollateralFolder for a folder (or a path that does not exist), else loadCollateralBundle.
Result<Collateral> loadCollateral(const std::filesystem::path& folderOrBundle) noexcept;

// A record pointing at the texts of collateral, each size counting the NUL that std::string keeps
// after its characters; valid while collateral lives unchanged. Errors: TextHoldsNul, and
// InvalidArgument for a text too long for a 32-bit size.
Result<CollateralRecord> collateralRecord(const Collateral& collateral) noexcept;

} // namespace movra::zuv::host
