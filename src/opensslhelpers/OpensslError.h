#pragma once

#include <string>

namespace movra::zuv::openssl {

// Takes the oldest error off this thread's OpenSSL error queue and renders it as OpenSSL prints it
// (at most 1023 characters). An empty queue renders as OpenSSL's text for error code 0.
std::string takeOldestErrorText();

} // namespace movra::zuv::openssl
