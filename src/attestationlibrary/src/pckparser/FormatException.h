#pragma once

#include <stdexcept>
#include <string>

namespace movra::zuv::kivo::pckparser {

// A CRL that cannot be decoded: its message is OpenSSL's error text, or "Invalid Extension" for an
// extension with an unrecognised object and no value.
class FormatException : public std::logic_error {
public:
    explicit FormatException(const std::string& message) : std::logic_error(message) {}
};

} // namespace movra::zuv::kivo::pckparser
