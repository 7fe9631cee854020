/*
 * Puts a string behind a read-only OpenSSL memory BIO and reads the common name out of an X509
 * name.
 */
#include "opensslhelpers/OpensslText.h"

#include <openssl/objects.h>
#include <openssl/x509.h>

#include <climits>

namespace movra::zuv::openssl {

// The BIO reads the text in place, so the text must outlive it. Text longer than INT_MAX gives a
// null BIO, as its length does not fit the int parameter.
BioPtr memoryBio(std::string_view text)
{
    return BioPtr(text.size() <= INT_MAX ? BIO_new_mem_buf(text.data(), static_cast<int>(text.size())) : nullptr);
}

std::optional<std::string> commonName(const X509_NAME* name)
{
    // Starting at -1 searches from the first entry, so the first of several common names is
    // returned.
    const int index = name != nullptr ? X509_NAME_get_index_by_NID(name, NID_commonName, -1) : -1;
    const ASN1_STRING* value = index >= 0 ? X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index)) : nullptr;
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(value)),
                       static_cast<size_t>(ASN1_STRING_length(value)));
}

} // namespace movra::zuv::openssl
