// The decoded quote in JSON, as the result and the signed result show it: byte arrays as upper-case
// hex, MISCSELECT as 8 hex digits, integers as numbers.
#pragma once

#include "host/JsonWriting.h"
#include "zuv/host/DecodedQuote.hpp"

#include <string>

namespace movra::zuv::appraisal {

// Writes "header":{"version","attestationKeyType","qeSvn","pceSvn","qeVendorId","userData"} and
// "body":{"cpuSvn","miscSelect","attributes","mrEnclave","mrSigner","isvProdId","isvSvn","reportData"}
// into the object being written.
void decodedQuoteMembers(host::json::Writer& writer, const host::DecodedQuote& quote);

// {"header":{...},"body":{...}}
std::string decodedQuoteJson(const host::DecodedQuote& quote);

} // namespace movra::zuv::appraisal
