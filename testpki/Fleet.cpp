/*
 * Builds the collateral of many platforms from one base specification. makeFleet() works on a
 * copy, settles the root and the CA and TCB signing keys once, then changes only the FMSPC and PCK
 * issuer between calls of makeCollateral().
 */
#include "testpki/Fleet.h"

#include <stdexcept>

namespace movra::zuv::testpki {

Bytes fleetFmspc(size_t index)
{
    Bytes fmspc = PlatformFields{}.fmspc;
    // Big-endian index: 258 gives 01 02. Higher bits are dropped, so 65536 would repeat index 0,
    // hence the limit in makeFleet().
    fmspc[4] = static_cast<uint8_t>(index >> 8);
    fmspc[5] = static_cast<uint8_t>(index & 0xFF);
    return fmspc;
}

Fleet makeFleet(size_t count, const CollateralSpec& base)
{
    if (count > 65536) {
        throw std::invalid_argument("a fleet has at most 65536 platforms");
    }
    CollateralSpec spec = base;
    // One key per CA and for TCB signing, so that every platform's certificates share their issuers.
    if (!spec.root) {
        spec.root = spec.pki.rootCa.serial({0x10}).selfSigned();
    }
    for (CertificateBuilder* builder : {&spec.pki.platformCa, &spec.pki.processorCa, &spec.pki.tcbSigning}) {
        // Keys already set in the base are kept.
        if (!builder->spec.subjectKey) {
            builder->key(KeyPair::generate());
        }
    }
    Fleet fleet;
    fleet.platforms.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        spec.platform.fmspc = fleetFmspc(i);
        spec.pki.pckIssuer = i % 2 == 0 ? PckIssuer::PlatformCa : PckIssuer::ProcessorCa;
        fleet.platforms.push_back(makeCollateral(spec));
    }
    return fleet;
}

} // namespace movra::zuv::testpki
