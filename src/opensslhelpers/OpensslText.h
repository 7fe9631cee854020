// Reading text with OpenSSL: a memory BIO over a view, and a name's common name.
#pragma once

#include "opensslhelpers/OpensslTypes.h"

#include <optional>
#include <string>
#include <string_view>

namespace movra::zuv::openssl {

// A read-only BIO over text (which must outlive it); null when OpenSSL cannot make one or the
// text is longer than a BIO can hold.
BioPtr memoryBio(std::string_view text);

// The first common name of name as its bytes; nullopt when name is null or has none.
std::optional<std::string> commonName(const X509_NAME* name);

} // namespace movra::zuv::openssl
