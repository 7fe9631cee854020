// A fleet of platforms under one root: distinct FMSPCs, alternately under the PCK Platform CA and
// the PCK Processor CA, all sharing one set of CAs, one TCB signing certificate, one root CA CRL,
// one QE identity and one PCK CRL per CA. Each platform is a complete Collateral of its own, so
// any of them verifies with the shared items and its own TCB information.
#pragma once

#include "testpki/Collateral.h"

#include <cstddef>
#include <vector>

namespace movra::zuv::testpki {

struct Fleet {
    std::vector<Collateral> platforms;
};

// The FMSPC of platform `index` (from 0): the default FMSPC with the index in its last two bytes.
Bytes fleetFmspc(size_t index);

// `count` platforms (at most 65536) built from `base` (its root, dates and edits apply to all);
// the platform's FMSPC and CA are set per platform, even indexes under the Platform CA.
Fleet makeFleet(size_t count, const CollateralSpec& base = {});

} // namespace movra::zuv::testpki
