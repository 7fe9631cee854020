/*
 * Lays a generated fleet out on disk as one shared collateral tree and a folder with a quote for
 * each platform. Each platform's collateral is converted to the host form, and the store's
 * functions then pick the texts, folder and file names of each unit from it. What the platforms
 * share is written once, from the first platform that brings it; TCB information and quotes are
 * written for each platform.
 */
#include "FleetWriter.h"

#include "appraisal/collateral/Unit.h"

#include <algorithm>
#include <fstream>
#include <set>
#include <stdexcept>

namespace movra::zuv::tools {

namespace {

namespace store = movra::zuv::collateral;

void writeFile(const std::filesystem::path& path, std::string_view content)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(content.data(), static_cast<std::streamsize>(content.size()));
    // A failed open leaves the stream in a failed state that the write does not clear, so this one
    // test covers both steps.
    if (!file) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

host::Collateral hostCollateral(const testpki::Collateral& collateral)
{
    // The values are matched to the fields of host::Collateral by position, so this order must
    // follow that struct.
    return {collateral.pckCrlIssuerChain,  collateral.rootCaCrl, collateral.pckCrl,
            collateral.tcbInfoIssuerChain, collateral.tcbInfo,   collateral.qeIdentityIssuerChain,
            collateral.qeIdentity};
}

void writeUnit(const std::filesystem::path& service, const store::Unit& unit)
{
    const std::filesystem::path folder = service / store::unitFolder(unit.id);
    std::filesystem::create_directories(folder);
    const auto files = store::unitFiles(unit.id.kind);
    // The texts of a unit run parallel to the file list of its kind: texts[i] is the content of
    // files[i].
    for (size_t i = 0; i < files.size(); ++i) {
        writeFile(folder / files[i].name, unit.texts[i]);
    }
}

} // namespace

void writeFleet(const testpki::Fleet& fleet, const std::filesystem::path& folder)
{
    const std::filesystem::path service = folder / "service";
    std::filesystem::create_directories(service);
    std::set<store::CaType> pckCrlsWritten;
    for (size_t i = 0; i < fleet.platforms.size(); ++i) {
        const testpki::Collateral& platform = fleet.platforms[i];
        const host::Collateral collateral = hostCollateral(platform);
        const testpki::Bytes fmspcBytes = testpki::fleetFmspc(i);
        store::Fmspc fmspc{};
        // Copies as many bytes as the store's FMSPC holds, so fleetFmspc must return at least that
        // many.
        std::copy_n(fmspcBytes.begin(), fmspc.size(), fmspc.begin());
        const store::CaType caType = platform.pki.pckIssuer == testpki::PckIssuer::ProcessorCa
                                         ? store::CaType::Processor
                                         : store::CaType::Platform;
        if (i == 0) {
            writeUnit(service, store::unitFromCollateral(store::UnitId::rootCaCrl(), collateral));
            writeUnit(service, store::unitFromCollateral(store::UnitId::qeIdentity(), collateral));
            writeFile(folder / "trusted_root_ca.pem", platform.trustedRoot);
        }
        // insert reports true only for a CA type not seen before, so a fleet that alternates
        // between two CAs writes two PCK CRLs, however many platforms it has.
        if (pckCrlsWritten.insert(caType).second) {
            writeUnit(service, store::unitFromCollateral(store::UnitId::pckCrl(caType), collateral));
        }
        writeUnit(service, store::unitFromCollateral(store::UnitId::tcbInfo(fmspc), collateral));
        const std::filesystem::path platformFolder = folder / ("platform-" + std::to_string(i + 1));
        std::filesystem::create_directories(platformFolder);
        writeFile(platformFolder / "quote.bin",
                  std::string_view(reinterpret_cast<const char*>(platform.quote.data()), platform.quote.size()));
    }
}

} // namespace movra::zuv::tools
