// Every PEM text this system reads comes from outside (a quote, collateral, a file named on the
// command line) and none of it is ever encrypted. OpenSSL's PEM readers, given no callback, ask
// for the pass phrase of an encrypted block on the terminal; this callback refuses instead, so an
// encrypted block fails at once with OpenSSL's "bad password read".
#pragma once

namespace movra::zuv::openssl {

// A pem_password_cb that gives no pass phrase.
inline int refusePemPassphrase(char* /*buffer*/, int /*size*/, int /*purpose*/, void* /*data*/) noexcept
{
    return -1;
}

} // namespace movra::zuv::openssl
