#pragma once

#include "testpki/Collateral.h"

#include <filesystem>
#include <string>

namespace movra::zuv::tools {

// The collateral folder's seven files, in the order of the collateral record's items.
inline constexpr const char* COLLATERAL_FILE_NAMES[] = {
    "pck_crl_issuer_chain.pem",     "root_ca_crl.pem",  "pck_crl.pem", "tcb_info_issuer_chain.pem", "tcb_info.json",
    "qe_identity_issuer_chain.pem", "qe_identity.json",
};

// Writes a sample set into folder: collateral/ (the seven items), quote.bin, trusted_root_ca.pem,
// pck_certificate_chain.pem and the private keys in keys/ (readable by the owner only). Files of these
// names already there are replaced. Throws std::runtime_error on a write failure.
void writeSampleSet(const testpki::Collateral& collateral, const std::filesystem::path& folder);

} // namespace movra::zuv::tools
