// The decoded quote in JSON, as the result and the signed result show it: byte arrays as upper-case
// hex, MISCSELECT as 8 hex digits, integers as numbers.
#pragma once

#include "JsonWriting.h"
#include "zuv/host/DecodedQuote.hpp"

#include <string>

namespace movra::zuv::host {

// Writes "header":{"version","attestationKeyType","qeSvn","pceSvn","qeVendorId","userData"} and
// "body":{"cpuSvn","miscSelect","attributes","mrEnclave","mrSigner","isvProdId","isvSvn","reportData"}
// into the object being written.
void decodedQuoteMembers(json::Writer& writer, const DecodedQuote& quote);

// {"header":{...},"body":{...}}
std::string decodedQuoteJson(const DecodedQuote& quote);

} // namespace movra::zuv::host
