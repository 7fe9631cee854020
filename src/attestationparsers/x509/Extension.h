#pragma once

#include <openssl/x509.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace movra::zuv::tolm::parser::x509 {

// One X.509 extension: OpenSSL's numeric identifier (0 for an object OpenSSL does not know), its
// name and its value. A known extension holds OpenSSL's printed text on one line; an unknown one
// (the ZUV platform extension among them) holds its raw DER content and its dotted OID as name.
// Either kind also keeps the content of its extnValue OCTET STRING, for the checks that decode it,
// and its critical flag, for the checks of what a certificate in a given role may mark critical.
class Extension {
public:
    // The fields of the ZUV platform extension; values 6 and 7 are not assigned.
    enum class Type : int32_t {
        NONE = -1,
        PPID = 0,
        CPUSVN = 1,
        PCESVN = 2,
        PCEID = 3,
        FMSPC = 4,
        ZUV_TYPE = 5,
        TCB = 8,
        ZUV_TCB_COMP01_SVN = 9,
        ZUV_TCB_COMP02_SVN = 10,
        ZUV_TCB_COMP03_SVN = 11,
        ZUV_TCB_COMP04_SVN = 12,
        ZUV_TCB_COMP05_SVN = 13,
        ZUV_TCB_COMP06_SVN = 14,
        ZUV_TCB_COMP07_SVN = 15,
        ZUV_TCB_COMP08_SVN = 16,
        ZUV_TCB_COMP09_SVN = 17,
        ZUV_TCB_COMP10_SVN = 18,
        ZUV_TCB_COMP11_SVN = 19,
        ZUV_TCB_COMP12_SVN = 20,
        ZUV_TCB_COMP13_SVN = 21,
        ZUV_TCB_COMP14_SVN = 22,
        ZUV_TCB_COMP15_SVN = 23,
        ZUV_TCB_COMP16_SVN = 24,
    };

    // nid 0, empty name and value.
    Extension() = default;
    // Reads an OpenSSL extension (see readExtensionFields in OpensslReaders.h). Throws
    // FormatException "Invalid Extension" for an unknown object without data.
    explicit Extension(const X509_EXTENSION& extension);
    Extension(int32_t nid, std::string name, std::vector<uint8_t> value, std::vector<uint8_t> encodedValue = {},
              bool critical = false);

    Extension(const Extension&) = default;
    Extension(Extension&&) = default;
    Extension& operator=(const Extension&) = default;
    Extension& operator=(Extension&&) = default;
    virtual ~Extension() = default;

    // Equal nid, name and value bytes (the encoded value and the critical flag are not compared).
    virtual bool operator==(const Extension& other) const;
    // The negation of operator==.
    virtual bool operator!=(const Extension& other) const;
    // OpenSSL's numeric identifier of the object; 0 when OpenSSL does not know it.
    virtual int32_t getNid() const;
    // OpenSSL's long name, or the dotted OID for nid 0.
    virtual const std::string& getName() const;
    // The printed text without line breaks, or the raw DER content.
    virtual const std::vector<uint8_t>& getValue() const;
    // The content of the extnValue OCTET STRING: the DER of the extension's own structure (for
    // basic constraints a BasicConstraints SEQUENCE); empty when none was given.
    virtual const std::vector<uint8_t>& getEncodedValue() const;
    // True when the extension is marked critical.
    bool isCritical() const;

private:
    int32_t nid_ = 0;
    std::string name_;
    std::vector<uint8_t> value_;
    std::vector<uint8_t> encodedValue_;
    bool critical_ = false;
};

// The display name of a platform extension field as used in messages ("PPID", "TCB",
// "ZUV_TCB_COMP01_SVN", ...); "NONE" for NONE and for unassigned values.
std::string_view extensionTypeName(Extension::Type type);

} // namespace movra::zuv::tolm::parser::x509
