// zuv-verify as a function, so that tests can run it without a process of its own.
#pragma once

#include <ostream>
#include <span>
#include <string>

namespace movra::zuv::tools::verify {

// Runs the tool with the arguments after the program name: results and --help go to out, messages
// to err. Returns one of the codes of ExitCodes.h.
int runVerifyTool(std::span<const std::string> arguments, std::ostream& out, std::ostream& err) noexcept;

} // namespace movra::zuv::tools::verify
