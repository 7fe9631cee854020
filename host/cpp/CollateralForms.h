// The forms a collateral item may take on disk, turned into the text the enclave reads.
#pragma once

#include "zuv/host/Result.hpp"

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace movra::zuv::host {

// What the enclave expects in one slot of the collateral record.
enum class CollateralItemKind { CertificateChain, Crl, Document };

// The kind of the item at index (record order).
CollateralItemKind collateralItemKind(size_t index) noexcept;

// The item's text as the enclave reads it. A certificate chain or CRL given as DER (no PEM BEGIN line,
// a first byte that starts an ASN.1 SEQUENCE) is decoded and written back as PEM: a chain as DER
// certificates one after another, a CRL as one DER CRL. Anything else is returned unchanged.
// Error: FileUnreadable for DER that does not decode, the message starting with name.
Result<std::string> collateralItemText(std::span<const uint8_t> content, CollateralItemKind kind,
                                       std::string_view name);

} // namespace movra::zuv::host
