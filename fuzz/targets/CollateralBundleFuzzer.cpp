// The JSON collateral bundle, one object with the seven items as members, read from arbitrary bytes.
//
// Input: the bundle file's bytes. A bundle that reads must give collateral that makes a collateral
// record (no item holds a NUL byte); a refusal must say something and, unless memory ran out, name
// the file.
#include "CollateralBundle.h"

#include <cstdlib>
#include <span>
#include <string>

namespace host = movra::zuv::host;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string name = "fuzz-bundle.json";
    const auto collateral = host::parseCollateralBundle(std::span<const uint8_t>(data, size), name);
    if (!collateral.ok()) {
        const host::Error& error = collateral.error();
        if (error.message.empty() ||
            (error.kind != host::ErrorKind::OutOfMemory && !error.message.starts_with(name + ": "))) {
            std::abort();
        }
        return 0;
    }
    if (!host::collateralRecord(collateral.value()).ok()) {
        std::abort();
    }
    return 0;
}
