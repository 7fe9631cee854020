/*
 * Holds a distinguished name as six separate texts, filled either from an OpenSSL name through
 * readNameFields or directly from given strings. Both ways lead to the same kind of object, so a
 * fixed name can be compared with one read from a certificate. The getters return references into
 * the object, valid only while it lives and is not assigned to.
 */
#include "attestationparsers/x509/DistinguishedName.h"

#include "attestationparsers/x509/OpensslReaders.h"

#include <utility>

namespace movra::zuv::tolm::parser::x509 {

DistinguishedName::DistinguishedName(const X509_NAME& name)
{
    NameFields fields = readNameFields(name);
    raw_ = std::move(fields.raw);
    commonName_ = std::move(fields.commonName);
    countryName_ = std::move(fields.countryName);
    organizationName_ = std::move(fields.organizationName);
    localityName_ = std::move(fields.localityName);
    stateName_ = std::move(fields.stateName);
}

// All six parameters have the same type, so the compiler cannot notice two swapped arguments;
// callers must keep the order.
DistinguishedName::DistinguishedName(std::string raw, std::string commonName, std::string countryName,
                                     std::string organizationName, std::string localityName, std::string stateName)
    : raw_(std::move(raw)), commonName_(std::move(commonName)), countryName_(std::move(countryName)),
      organizationName_(std::move(organizationName)), localityName_(std::move(localityName)),
      stateName_(std::move(stateName))
{
}

bool DistinguishedName::operator==(const DistinguishedName& other) const
{
    return commonName_ == other.commonName_ && countryName_ == other.countryName_ &&
           organizationName_ == other.organizationName_ && localityName_ == other.localityName_ &&
           stateName_ == other.stateName_;
}

// Goes through the virtual operator==, so a subclass that overrides equality keeps both operators
// consistent.
bool DistinguishedName::operator!=(const DistinguishedName& other) const
{
    return !(*this == other);
}

const std::string& DistinguishedName::getRaw() const
{
    return raw_;
}

const std::string& DistinguishedName::getCommonName() const
{
    return commonName_;
}

const std::string& DistinguishedName::getCountryName() const
{
    return countryName_;
}

const std::string& DistinguishedName::getOrganizationName() const
{
    return organizationName_;
}

const std::string& DistinguishedName::getLocalityName() const
{
    return localityName_;
}

const std::string& DistinguishedName::getStateName() const
{
    return stateName_;
}

} // namespace movra::zuv::tolm::parser::x509
