// Reading text with OpenSSL: a memory BIO over a view, and a name's common name. Header-only, like
// the scoped owners, so that a library installed without these helpers can use them.
#pragma once

#include "opensslhelpers/OpensslTypes.h"

#include <openssl/objects.h>
#include <openssl/x509.h>

#include <climits>
#include <optional>
#include <string>
#include <string_view>

namespace movra::zuv::openssl {

// A read-only BIO over text (which must outlive it); null when OpenSSL cannot make one or the
// text is longer than a BIO can hold.
inline BioPtr memoryBio(std::string_view text)
{
    return BioPtr(text.size() <= INT_MAX ? BIO_new_mem_buf(text.data(), static_cast<int>(text.size())) : nullptr);
}

// The first common name of name as its bytes; nullopt when name is null or has none.
inline std::optional<std::string> commonName(const X509_NAME* name)
{
    const int index = name != nullptr ? X509_NAME_get_index_by_NID(name, NID_commonName, -1) : -1;
    const ASN1_STRING* value = index >= 0 ? X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index)) : nullptr;
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(value)),
                       static_cast<size_t>(ASN1_STRING_length(value)));
}

} // namespace movra::zuv::openssl
