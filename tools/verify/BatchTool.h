// zuv-verify verify-batch: JSON Lines requests verified by one enclave on several threads.
#pragma once

#include "CommandLine.h"

#include <ostream>

namespace movra::zuv::tools::verify {

// Reads line.batchInput ("-": the standard input), verifies every request with the image loaded once,
// on line.jobs threads, and writes one JSON Lines result per request in input order (blank lines are
// not requests). Returns 0 when every request was accepted, 2 when any was untrustworthy or not
// verified, else 1 (a malformed request included); 4 when the input cannot be read, 5 when the image
// cannot be loaded. A progress line goes to err when the standard error is a terminal.
int runBatch(const CommandLine& line, std::ostream& out, std::ostream& err);

} // namespace movra::zuv::tools::verify
