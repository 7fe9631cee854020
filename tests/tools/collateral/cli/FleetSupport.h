// What the command tests share: sample fleets written by zuv-testpki, the checks that every unit
// of a store is whole and verifies, and a quote verified through the enclave with the store's
// collateral.
#pragma once

#include "ChildProcess.h"
#include "appraisal/collateral/CollateralStore.h"
#include "appraisal/collateral/UnitCheck.h"
#include "appraisal/collateral/UnitFiles.h"
#include "zuv/host/Enclave.hpp"

#include <ctime>
#include <map>

namespace movra::zuv::collateraltest {

namespace store = movra::zuv::collateral;

inline constexpr const char* SAMPLE_ROOT = ZUV_SAMPLE_DIR "/trusted_root_ca.pem";
inline constexpr const char* SAMPLE_ROOT_KEY = ZUV_SAMPLE_DIR "/keys/root_ca.key.pem";

// A fleet folder of zuv-testpki: platform-K/quote.bin for K from 1, and service/.
class FleetFolder {
public:
    // Under the root the build's image trusts, or under a new root of its own.
    FleetFolder(size_t size, bool underSampleRoot = true) : size_(size)
    {
        std::vector<std::string> arguments = {"--fleet", std::to_string(size), "--out", (folder_ / "fleet").string()};
        if (underSampleRoot) {
            arguments.insert(arguments.end(), {"--root-ca", SAMPLE_ROOT, "--root-key", SAMPLE_ROOT_KEY});
        }
        const ProgramRun run = ChildProcess(ZUV_TESTPKI_PROGRAM, arguments).wait();
        if (run.exitCode != 0) {
            throw std::runtime_error("zuv-testpki --fleet failed: " + run.err);
        }
    }

    size_t size() const { return size_; }
    std::filesystem::path service() const { return folder_ / "fleet" / "service"; }
    std::filesystem::path quote(size_t k) const
    {
        return folder_ / "fleet" / ("platform-" + std::to_string(k)) / "quote.bin";
    }

private:
    verifytest::ScratchFolder folder_;
    size_t size_;
};

inline int64_t currentDate()
{
    return static_cast<int64_t>(std::time(nullptr));
}

inline store::TrustSettings sampleTrust()
{
    return {fileText(SAMPLE_ROOT), currentDate()};
}

// Every unit of the store read and checked as an import would check it; the problems found.
inline std::vector<std::string> problemsOfEveryUnit(const std::filesystem::path& storeFolder)
{
    const store::CollateralStore collateralStore(storeFolder);
    std::vector<std::string> problems;
    const auto ids = collateralStore.unitIds();
    if (!ids) {
        return {ids.error().message};
    }
    const auto rootCaCrl = collateralStore.unit(store::UnitId::rootCaCrl());
    if (!rootCaCrl) {
        return {rootCaCrl.error().message};
    }
    const store::TrustSettings trust = sampleTrust();
    for (const store::UnitId& id : ids.value()) {
        const auto unit = collateralStore.unit(id);
        if (!unit) {
            problems.push_back(unit.error().message);
        } else if (auto reason = store::refusalReason(unit.value(), rootCaCrl.value().texts[0], trust)) {
            problems.push_back(store::unitName(id) + ": " + *reason);
        }
    }
    return problems;
}

// Every file of a store but the lock and units being written, with its content.
inline std::map<std::string, std::string> storeFiles(const std::filesystem::path& folder)
{
    std::map<std::string, std::string> files;
    for (auto entry = std::filesystem::recursive_directory_iterator(folder);
         entry != std::filesystem::recursive_directory_iterator(); ++entry) {
        const std::string name = entry->path().filename().string();
        if (!name.empty() && name.front() == '.') {
            entry.disable_recursion_pending();
            continue;
        }
        if (entry->is_regular_file()) {
            files[std::filesystem::relative(entry->path(), folder).string()] = fileText(entry->path());
        }
    }
    return files;
}

inline const host::Enclave& testEnclave()
{
    static const host::Enclave enclave = [] {
        auto opened = host::Enclave::open(ZUV_VERIFICATION_ENCLAVE_PATH);
        if (!opened) {
            throw std::runtime_error(opened.error().message);
        }
        return std::move(opened).value();
    }();
    return enclave;
}

// The quote verified through the enclave, at the current date, with the store's collateral for it;
// the problem when it does not verify with verdict OK.
inline std::optional<std::string> problemVerifyingThroughStore(const std::filesystem::path& storeFolder,
                                                               const std::filesystem::path& quotePath)
{
    const auto quote = host::readFileBytes(quotePath);
    if (!quote) {
        return quote.error().message;
    }
    const auto platform = testEnclave().fmspcAndCaType(quote.value());
    if (!platform) {
        return platform.error().message;
    }
    const auto collateral =
        store::CollateralStore(storeFolder)
            .collateralFor(platform.value().fmspc,
                           store::parseCaType(platform.value().caType).value_or(store::CaType::Platform));
    if (!collateral) {
        return collateral.error().message;
    }
    host::VerifyOptions options;
    options.checkDate = currentDate();
    const auto verified = testEnclave().verifyQuote(quote.value(), collateral.value(), options);
    if (!verified) {
        return verified.error().message;
    }
    if (!verified.value().completed() || verified.value().verdict != JARN_VERDICT_OK) {
        return quotePath.string() + ": result " + std::to_string(verified.value().result) + ", verdict " +
               std::to_string(verified.value().verdict);
    }
    return std::nullopt;
}

} // namespace movra::zuv::collateraltest
