/*
 * Gives trusted code access to the host's report service. createReport calls it on stack copies,
 * and selfTargetInfo builds the input that addresses such a report to this enclave itself.
 */
#include "runtime/Report.h"

#include "runtime/Memory.h"
#include "runtime/RuntimeState.h"

#include <cstring>

namespace movra::zuv::runtime {

bool createReport(const std::uint8_t* targetInfo, const std::uint8_t* reportData, std::uint8_t* report) noexcept
{
    const ZuvRuntimeHostServices* services = hostServices();
    if (targetInfo == nullptr || reportData == nullptr || report == nullptr || services == nullptr) {
        return false;
    }
    // The platform works on copies, so overlapping buffers and a report written over its inputs
    // are harmless.
    std::uint8_t target[TARGET_INFO_SIZE];
    std::uint8_t data[REPORT_DATA_SIZE];
    std::uint8_t made[REPORT_SIZE];
    std::memcpy(target, targetInfo, sizeof target);
    std::memcpy(data, reportData, sizeof data);
    std::uint32_t result = ZUV_HOST_SERVICE_FAILURE;
    {
        // The inner block ends the scope as soon as the host returns, before the result is copied
        // out.
        const OutsideScope outside;
        result = services->createReport(services->context, target, data, made);
    }
    const bool madeOk = result == ZUV_HOST_SERVICE_SUCCESS;
    if (madeOk) {
        std::memcpy(report, made, sizeof made);
    }
    // The copies are wiped whether or not the platform succeeded.
    secureZero(data, sizeof data);
    secureZero(made, sizeof made);
    return madeOk;
}

bool selfTargetInfo(std::uint8_t* targetInfo) noexcept
{
    if (targetInfo == nullptr || hostServices() == nullptr) {
        return false;
    }
    // Everything is zeroed before the measurement goes in, because the platform refuses a target
    // whose reserved bytes are not zero.
    std::memset(targetInfo, 0, TARGET_INFO_SIZE);
    copyMeasurement(targetInfo);
    return true;
}

} // namespace movra::zuv::runtime
