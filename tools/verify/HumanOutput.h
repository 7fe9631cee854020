// zuv-verify's output for people: one aligned label per line, short.
#pragma once

#include "Summaries.h"
#include "zuv/host/TrustAnchor.hpp"

#include <string>

namespace movra::zuv::tools::verify {

std::string formatVerifyForPeople(const VerifySummary& summary);
std::string formatFmspcForPeople(const FmspcSummary& summary);

} // namespace movra::zuv::tools::verify
