// The exit statuses of zuv-verify (listed in its --help and in the README).
#pragma once

namespace movra::zuv::tools::verify {

inline constexpr int EXIT_ACCEPTED = 0;     // verified and accepted (fmspc: answered)
inline constexpr int EXIT_NOT_ACCEPTED = 1; // verified, but the policy, the verdict or the collateral's dates refuse it
inline constexpr int EXIT_UNTRUSTWORTHY = 2;   // not verified (the call failed or the enclave answered an error), or
                                               // the verdict is INVALID_SIGNATURE or REVOKED
inline constexpr int EXIT_USAGE = 3;           // the command line is wrong (a malformed option or policy)
inline constexpr int EXIT_INPUT = 4;           // an input file is missing, unreadable or malformed
inline constexpr int EXIT_IMAGE = 5;           // the enclave image could not be loaded
inline constexpr int EXIT_REPORT_NOT_HELD = 6; // the verifier report does not hold

} // namespace movra::zuv::tools::verify
