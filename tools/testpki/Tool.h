// zuv-testpki as a function, so that tests can run it without a process of its own.
#pragma once

#include <ostream>
#include <span>
#include <string>

namespace movra::zuv::tools {

inline constexpr int EXIT_WRITTEN = 0;
inline constexpr int EXIT_FAILED = 1;
inline constexpr int EXIT_USAGE = 3; // as every tool of the project gives for a bad command line

// Runs the tool with the arguments after the program name: the help goes to out, every message
// to err. Returns EXIT_WRITTEN, EXIT_FAILED (the set could not be made or written) or EXIT_USAGE.
int runTestPki(std::span<const std::string> arguments, std::ostream& out, std::ostream& err);

} // namespace movra::zuv::tools
