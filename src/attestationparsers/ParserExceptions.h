#pragma once

#include <stdexcept>
#include <string>

namespace movra::zuv::tolm::parser {

// Text that cannot be decoded or has the wrong shape.
class FormatException : public std::logic_error {
public:
    explicit FormatException(const std::string& message) : std::logic_error(message) {}
};

// Content that is missing, malformed or of an unsupported version.
class InvalidExtensionException : public std::logic_error {
public:
    explicit InvalidExtensionException(const std::string& message) : std::logic_error(message) {}
};

} // namespace movra::zuv::tolm::parser
