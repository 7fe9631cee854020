/*
 * Each call removes one error, so later ones stay queued for further calls; longer text is cut to
 * the buffer.
 */
#include "opensslhelpers/OpensslError.h"

#include <openssl/err.h>

#include <array>

namespace movra::zuv::openssl {

std::string takeOldestErrorText()
{
    std::array<char, 1024> buffer{};
    ERR_error_string_n(ERR_get_error(), buffer.data(), buffer.size());
    return std::string(buffer.data());
}

} // namespace movra::zuv::openssl
