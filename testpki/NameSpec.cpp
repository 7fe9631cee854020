/*
 * Keeps a distinguished name as an editable attribute list and converts it to an X509_NAME on
 * demand. The vector order is the encoded order, so edits that keep positions also keep the
 * encoding order.
 */
#include "testpki/NameSpec.h"

#include <algorithm>
#include <stdexcept>

namespace movra::zuv::testpki {

NameSpec& NameSpec::set(int nid, const std::string& value, int stringType)
{
    const auto found =
        std::find_if(attributes.begin(), attributes.end(), [nid](const NameAttribute& a) { return a.nid == nid; });
    // Replacing in place keeps the attribute's position; only a NID not yet in the list goes to
    // the end.
    if (found != attributes.end()) {
        *found = NameAttribute{nid, value, stringType};
    } else {
        attributes.push_back(NameAttribute{nid, value, stringType});
    }
    return *this;
}

NameSpec& NameSpec::remove(int nid)
{
    std::erase_if(attributes, [nid](const NameAttribute& a) { return a.nid == nid; });
    return *this;
}

openssl::X509NamePtr NameSpec::toX509Name() const
{
    openssl::X509NamePtr name(X509_NAME_new());
    if (!name) {
        throw std::runtime_error("test PKI: X509_NAME_new");
    }
    for (const auto& attribute : attributes) {
        // Location -1 appends and set 0 starts a new relative distinguished name, so each
        // attribute gets its own, in vector order. The explicit size lets a value contain zero
        // bytes.
        if (X509_NAME_add_entry_by_NID(name.get(), attribute.nid, attribute.stringType,
                                       reinterpret_cast<const unsigned char*>(attribute.value.data()),
                                       static_cast<int>(attribute.value.size()), -1, 0) != 1) {
            throw std::runtime_error("test PKI: cannot add name attribute " + attribute.value);
        }
    }
    return name;
}

NameSpec pkiName(const std::string& commonName)
{
    NameSpec spec;
    spec.attributes = {
        {NID_countryName, "US"},       {NID_stateOrProvinceName, "CA"},
        {NID_localityName, "Brolvik"}, {NID_organizationName, "Movra Corporation"},
        {NID_commonName, commonName},
    };
    return spec;
}

} // namespace movra::zuv::testpki
