// zuv-verify --help.
#pragma once

#include <string>

namespace movra::zuv::tools::verify {

std::string usageText();

} // namespace movra::zuv::tools::verify
