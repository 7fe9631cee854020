// What the store tests share: a collateral set split into the store's units, trust settings for
// it, and a snapshot of every file of a store.
#pragma once

#include "appraisal/collateral/CollateralStore.h"
#include "appraisal/collateral/StoreWriter.h"
#include "support/ScratchFolder.h"
#include "testpki/Collateral.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace movra::zuv::collateraltest {

namespace store = movra::zuv::collateral;

inline host::Collateral hostCollateral(const testpki::Collateral& collateral)
{
    return {collateral.pckCrlIssuerChain,  collateral.rootCaCrl, collateral.pckCrl,
            collateral.tcbInfoIssuerChain, collateral.tcbInfo,   collateral.qeIdentityIssuerChain,
            collateral.qeIdentity};
}

inline store::Fmspc defaultFmspc()
{
    store::Fmspc fmspc{};
    const testpki::Bytes bytes = testpki::PlatformFields{}.fmspc;
    std::copy_n(bytes.begin(), fmspc.size(), fmspc.begin());
    return fmspc;
}

// The four units of a set made with the default platform under the platform CA.
inline std::vector<store::Unit> unitsOf(const testpki::Collateral& collateral)
{
    std::vector<store::Unit> units;
    for (const store::UnitId& id : store::unitsForPlatform(defaultFmspc(), store::CaType::Platform)) {
        units.push_back(store::unitFromCollateral(id, hostCollateral(collateral)));
    }
    return units;
}

inline store::TrustSettings trustFor(const testpki::Collateral& collateral, int64_t now = testpki::DEFAULT_CHECK_TIME)
{
    return {collateral.trustedRoot, now};
}

// Every file under folder by its relative path, with its content.
inline std::map<std::string, std::string> snapshot(const std::filesystem::path& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            std::ifstream in(entry.path(), std::ios::binary);
            std::ostringstream text;
            text << in.rdbuf();
            files[std::filesystem::relative(entry.path(), folder).string()] = text.str();
        }
    }
    return files;
}

} // namespace movra::zuv::collateraltest
