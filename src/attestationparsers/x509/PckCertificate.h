#pragma once

#include "attestationparsers/x509/Certificate.h"
#include "attestationparsers/x509/Tcb.h"

#include <cstdint>
#include <string>
#include <vector>

namespace movra::zuv::tolm::parser::x509 {

// A PCK certificate: a Certificate whose ZUV platform extension (OID 2.25.7304.1.13.1) is decoded
// completely when it is constructed: PPID, TCB (sixteen component SVNs, PCE SVN, CPU SVN), PCE
// identifier, FMSPC and type.
class PckCertificate : public Certificate {
public:
    // An empty certificate with empty PCK bytes, type 0 and an empty TCB.
    PckCertificate() = default;
    // Parses the PEM text as Certificate does, then decodes the platform extension. Throws
    // FormatException or InvalidExtensionException.
    explicit PckCertificate(const std::string& pem);
    // The same with a verify call's cache, which keeps the decoded certificate and extension.
    PckCertificate(const std::string& pem, VerifyCallCache* cache);
    // Copies every field of an already parsed certificate, then decodes the platform extension
    // from the copied extensions (the PEM text is not parsed again). Throws as above.
    explicit PckCertificate(const Certificate& certificate);
    // The same with a verify call's cache: an extension of the same value bytes decoded before in
    // the call is copied from it.
    PckCertificate(const Certificate& certificate, VerifyCallCache* cache);

    PckCertificate(const PckCertificate&) = default;
    PckCertificate(PckCertificate&&) = default;
    PckCertificate& operator=(const PckCertificate&) = default;
    PckCertificate& operator=(PckCertificate&&) = default;
    ~PckCertificate() override = default;

    using Certificate::operator==;
    // Certificate equality and equal PPID, PCE ID, FMSPC, type and TCB.
    virtual bool operator==(const PckCertificate& other) const;
    // The PPID, 16 bytes.
    virtual const std::vector<uint8_t>& getPpid() const;
    // The PCE identifier, 2 bytes.
    virtual const std::vector<uint8_t>& getPceId() const;
    // The FMSPC, 6 bytes.
    virtual const std::vector<uint8_t>& getFmspc() const;
    // The type value of the extension (ENUMERATED), as read.
    virtual int32_t getZuvType() const;
    // The TCB of the platform.
    virtual const Tcb& getTcb() const;

private:
    void decodeZuvExtension(VerifyCallCache* cache);

    std::vector<uint8_t> ppid_;
    std::vector<uint8_t> pceId_;
    std::vector<uint8_t> fmspc_;
    Tcb tcb_;
    int32_t zuvType_ = 0;
};

} // namespace movra::zuv::tolm::parser::x509
