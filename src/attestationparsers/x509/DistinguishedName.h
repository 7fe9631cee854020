#pragma once

#include <openssl/types.h>

#include <string>

namespace movra::zuv::tolm::parser::x509 {

// A distinguished name: its RFC 2253 printing and the five attributes the system compares.
// Two names are equal when common name, country, organization, locality and state are equal as
// exact, case-sensitive texts; the printed form takes no part.
class DistinguishedName {
public:
    // Six empty texts.
    DistinguishedName() = default;
    // Reads the printing and the attributes of an OpenSSL name (see OpensslReaders.h).
    explicit DistinguishedName(const X509_NAME& name);
    // From the texts, in this order: raw, common name, country, organization, locality, state.
    DistinguishedName(std::string raw, std::string commonName, std::string countryName, std::string organizationName,
                      std::string localityName, std::string stateName);

    DistinguishedName(const DistinguishedName&) = default;
    DistinguishedName(DistinguishedName&&) = default;
    DistinguishedName& operator=(const DistinguishedName&) = default;
    DistinguishedName& operator=(DistinguishedName&&) = default;
    virtual ~DistinguishedName() = default;

    // Equal common name, country, organization, locality and state; raw is ignored.
    virtual bool operator==(const DistinguishedName& other) const;
    // The negation of operator==.
    virtual bool operator!=(const DistinguishedName& other) const;

    // The whole name as printed in RFC 2253 form (or as given to the six-text constructor).
    virtual const std::string& getRaw() const;
    // The common name (CN); empty when absent or not plain UTF-8 of one byte per character.
    virtual const std::string& getCommonName() const;
    // The country (C).
    virtual const std::string& getCountryName() const;
    // The organization (O).
    virtual const std::string& getOrganizationName() const;
    // The locality (L).
    virtual const std::string& getLocalityName() const;
    // The state or province (ST).
    virtual const std::string& getStateName() const;

private:
    std::string raw_;
    std::string commonName_;
    std::string countryName_;
    std::string organizationName_;
    std::string localityName_;
    std::string stateName_;
};

} // namespace movra::zuv::tolm::parser::x509
