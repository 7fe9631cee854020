// The parts of zuv-verify's help that are not about one option: the usage lines of each command,
// the collateral folder's files, and the footers (exit statuses, batch requests, environment).
#pragma once

#include <string>

namespace movra::zuv::tools::verify {

std::string toolUsage();
std::string verifyUsage();
std::string fmspcUsage();
std::string batchUsage();
std::string keyUsage();

// What --collateral DIR must hold, and that DER items are turned into PEM on the host.
std::string collateralFolderText();

// The exit statuses, as the tool's help ends with them.
std::string exitStatusText();

// The exit statuses of the key command, which verifies nothing.
std::string keyExitStatusText();

// The environment variables each command reads.
std::string environmentText(bool verify);

// The forms of the request lines of verify-batch and what it answers.
std::string batchRequestsText();

} // namespace movra::zuv::tools::verify
