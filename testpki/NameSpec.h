#pragma once

#include "opensslhelpers/OpensslTypes.h"

#include <optional>
#include <string>
#include <vector>

namespace movra::zuv::testpki {

// One attribute of a distinguished name as the builder writes it: an OpenSSL NID, the text, and
// the ASN.1 string type (UTF8String by default; V_ASN1_BMPSTRING etc. for odd encodings).
struct NameAttribute {
    int nid;
    std::string value;
    int stringType = MBSTRING_UTF8;
};

// A distinguished name as an ordered list of attributes (the encoded order). The fixed names of
// the PKI are made by pkiName(); any attribute can be replaced, removed or added.
struct NameSpec {
    std::vector<NameAttribute> attributes;

    // Replaces the first attribute with this NID (or appends one).
    NameSpec& set(int nid, const std::string& value, int stringType = MBSTRING_UTF8);
    // Removes every attribute with this NID.
    NameSpec& remove(int nid);
    // Builds the OpenSSL name.
    openssl::X509NamePtr toX509Name() const;
};

// CN=commonName, O=Movra Corporation, L=Brolvik, ST=CA, C=US, encoded as C, ST, L, O, CN.
NameSpec pkiName(const std::string& commonName);

} // namespace movra::zuv::testpki
