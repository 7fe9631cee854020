// The exit statuses of zuv-verify (listed in its --help).
#pragma once

namespace movra::zuv::tools::verify {

inline constexpr int EXIT_VERIFIED_OK = 0;     // verified, verdict JARN_VERDICT_OK (and the report holds when asked)
inline constexpr int EXIT_OTHER_VERDICT = 1;   // verified with another verdict
inline constexpr int EXIT_CALL_FAILED = 2;     // the enclave call failed or answered an error
inline constexpr int EXIT_USAGE = 3;           // the command line is wrong
inline constexpr int EXIT_INPUT = 4;           // an input file is missing, unreadable or malformed
inline constexpr int EXIT_IMAGE = 5;           // the enclave image could not be loaded
inline constexpr int EXIT_REPORT_NOT_HELD = 6; // the verifier report does not hold

} // namespace movra::zuv::tools::verify
