// The extensions a certificate may mark critical. A critical extension obliges whoever uses the
// certificate to act on its content or refuse the certificate (RFC 5280, 4.2), so a certificate
// that marks critical an extension nothing here acts on is refused.
#pragma once

#include "attestationparsers/x509/Extension.h"

#include <optional>
#include <span>
#include <string>

namespace movra::zuv::tolm::parser::x509 {

// True for the extensions whose content the verifiers act on: basic constraints, key usage and the
// ZUV platform extension (the dotted OID as name, nid 0, as the PCK certificate looks it up). The
// other required extensions (key identifiers, CRL distribution points) are only carried. The
// platform extension is acted on only in a PCK certificate, which the parser cannot tell from the
// certificate alone: the verifiers refuse it marked critical in every other role.
bool isProcessedExtension(const Extension& extension);

// True when the list holds a ZUV platform extension marked critical.
bool hasCriticalPlatformExtension(std::span<const Extension> extensions);

// Collects the first extension, in certificate order, that is marked critical and not processed.
class CriticalExtensionCheck {
public:
    // Notes one extension of the certificate.
    void note(const Extension& extension);
    // The message of the refusal, "Unsupported critical extension [" + name + "]", for the first
    // unprocessed critical extension noted; absent when there is none.
    const std::optional<std::string>& refusal() const;

private:
    std::optional<std::string> refusal_;
};

} // namespace movra::zuv::tolm::parser::x509
