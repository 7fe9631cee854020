// zuv-collateral's command line (CLI11) and its dispatch to the commands.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace movra::zuv::tools::collateral {

// Runs the tool on the arguments after the program name; the result is an exit status of
// ExitCodes.h. errIsTerminal turns the progress line of a refresh on.
int runCollateralTool(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
                      bool errIsTerminal);

} // namespace movra::zuv::tools::collateral
