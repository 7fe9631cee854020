// The exit statuses of zuv-collateral (listed in its --help and in docs/collateral-store.md).
#pragma once

namespace movra::zuv::tools::collateral {

inline constexpr int EXIT_DONE = 0;        // the command did all it was asked
inline constexpr int EXIT_REFUSED = 1;     // an item does not verify; the store keeps what it had
inline constexpr int EXIT_DOWNLOAD = 2;    // an item could not be fetched (HTTP error, timeout, size, ...)
inline constexpr int EXIT_USAGE = 3;       // the command line is wrong
inline constexpr int EXIT_INPUT = 4;       // an input (folder, quote, unit of the store) is missing or unreadable
inline constexpr int EXIT_TRUST = 5;       // no trust anchor: the image or its trust anchor file is not usable
inline constexpr int EXIT_STORE_WRITE = 6; // the store could not be written or locked

} // namespace movra::zuv::tools::collateral
