// How the options of zuv-testpki become the test PKI builder's collateral settings.
#pragma once

#include "Options.h"
#include "testpki/Collateral.h"

#include <optional>

namespace movra::zuv::tools {

// The TCB levels written into the TCB information: options.tcbLevels when given; otherwise the
// builder's default list (the platform's own level, then all zeros "OutOfDate", which is left out
// when it is the platform's level) with the platform's level rated options.tcbStatus.
std::vector<testpki::TcbLevelSpec> tcbLevelsFor(const Options& options);

// What the test PKI builder is to make for the options, built under root when one is given. The CPU SVN goes
// into the PCK certificate and into both reports of the quote; the QE report carries
// options.qeIsvSvn, and the quote's body the attested enclave's fields that options.enclave sets;
// each broken signature is a well-formed one that does not verify.
testpki::CollateralSpec collateralSettingsFor(const Options& options,
                                              std::optional<testpki::IssuedCertificate> root = std::nullopt);

} // namespace movra::zuv::tools
