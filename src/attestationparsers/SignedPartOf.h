#pragma once

#include <array>
#include <cstdint>

namespace movra::zuv::tolm::parser {

// The part of a text that a signature covers, named without its bytes: which part (by the rule that
// takes it from the text) and the SHA-256 digest of the exact text a value was decoded from. The
// rule is a function of the text alone, so the pair names the signed bytes as the bytes would, and
// a check that passed can be found by it, the key and the signature without hashing the signed
// bytes again. Only a digest of the whole text is one: the 64-bit hash that finds a kept text does
// not name the text.
struct SignedPartOf {
    enum class Part : uint8_t {
        CERTIFICATE_TBS = 1,       // the TBSCertificate of the first certificate block of a PEM text
        CRL_TBS = 2,               // the TBSCertList of the CRL block, as the fast decoder took it
        TCB_INFO_BODY = 3,         // the "tcbInfo" member of a TCB information document
        ENCLAVE_IDENTITY_BODY = 4, // the identity member of an enclave identity document
    };
    Part part;
    std::array<uint8_t, 32> textDigest;
};

} // namespace movra::zuv::tolm::parser
