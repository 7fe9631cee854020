// enclave_entry: the one way into an enclave image. It starts and stops the runtime (reserved call
// indices, used by the loader), answers the memory counters query, and dispatches every other
// index to the image's call table.
#include "runtime/CallTable.h"
#include "runtime/EnclaveMemory.h"
#include "runtime/ImageIdentity.h"
#include "runtime/ImageSegments.h"
#include "runtime/Memory.h"
#include "runtime/RuntimeAbi.h"
#include "runtime/RuntimeState.h"

#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstring>

// The enclave memory map check: 1 once the runtime has checked the memory layout handed to it at
// start (the region is page-aligned, at least MINIMUM_REGION_SIZE bytes, does not wrap the address
// space and overlaps none of the image's own loaded segments) and set up the enclave heap over the
// region; 0 before that, after a refused start and after the runtime stopped. The loader reads it
// after start and refuses an image that does not show 1.
extern "C" {
__attribute__((visibility("default"))) std::uint32_t g_checked_by_emmt = 0;
}

extern "C" __attribute__((visibility("default"))) std::uint32_t enclave_entry(std::uint32_t callIndex, void* record);

namespace movra::zuv::runtime {
namespace {

constexpr std::size_t MINIMUM_REGION_SIZE = 64 * 1024;

static_assert(offsetof(ZuvRuntimeInitRecord, abiVersion) == 0 && offsetof(ZuvRuntimeInitRecord, recordSize) == 4,
              "every version of the start record begins with its version and size");

enum class RunState { Stopped, Starting, Running, Finished };

std::atomic<RunState> runState{RunState::Stopped};

// The region handed over at start against the image's own segments, which it must not overlap.
bool regionLayoutAcceptable(std::uint64_t base, std::uint64_t size, const ImageSegments& segments) noexcept
{
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pageSize <= 0 || base == 0 || size < MINIMUM_REGION_SIZE || base > UINTPTR_MAX - size) {
        return false;
    }
    const auto page = static_cast<std::uint64_t>(pageSize);
    if (base % page != 0 || size % page != 0) {
        return false;
    }
    for (const AddressRegion& segment : segments.view()) {
        if (!rangeOutsideRegion(segment, static_cast<std::uintptr_t>(base), static_cast<std::size_t>(size))) {
            return false;
        }
    }
    return true;
}

void setMemoryChecked(std::uint32_t value) noexcept
{
    std::atomic_ref<std::uint32_t>(g_checked_by_emmt).store(value, std::memory_order_release);
}

std::uint32_t startRuntime(void* record) noexcept
{
    RunState expected = RunState::Stopped;
    if (!runState.compare_exchange_strong(expected, RunState::Starting)) {
        return CALL_ERROR_UNEXPECTED;
    }
    const auto refuse = [](std::uint32_t status) {
        runState.store(RunState::Stopped);
        return status;
    };
    if (record == nullptr) {
        return refuse(CALL_ERROR_INVALID_PARAMETER);
    }
    // The version and size come first; only a record of this version's size is read whole.
    std::uint32_t versionAndSize[2];
    std::memcpy(versionAndSize, record, sizeof versionAndSize);
    if (versionAndSize[0] != ZUV_RUNTIME_ABI_VERSION || versionAndSize[1] != sizeof(ZuvRuntimeInitRecord)) {
        return refuse(CALL_ERROR_INVALID_PARAMETER);
    }
    ZuvRuntimeInitRecord init;
    std::memcpy(&init, record, sizeof init);
    if (init.services == nullptr) {
        return refuse(CALL_ERROR_INVALID_PARAMETER);
    }
    const ZuvRuntimeHostServices services = *init.services;
    if (services.outsideCall == nullptr || services.createReport == nullptr ||
        init.settingsSize > ZUV_RUNTIME_IMAGE_SETTINGS_MAX || (init.settingsSize != 0 && init.settings == nullptr)) {
        return refuse(CALL_ERROR_INVALID_PARAMETER);
    }
    ImageSegments segments;
    if (!findImageSegments(segments) || !regionLayoutAcceptable(init.regionBase, init.regionSize, segments) ||
        !attachEnclaveMemory(reinterpret_cast<void*>(static_cast<std::uintptr_t>(init.regionBase)),
                             static_cast<std::size_t>(init.regionSize), segments.view())) {
        return refuse(CALL_ERROR_INVALID_PARAMETER);
    }
    setHostServices(&services, init.mrEnclave);
    setImageSettings({init.settings, static_cast<std::size_t>(init.settingsSize)});

    const ZuvImageIdentity identity = imageIdentity();
    std::memcpy(static_cast<std::uint8_t*>(record) + offsetof(ZuvRuntimeInitRecord, identity), &identity,
                sizeof identity);
    setMemoryChecked(1);
    runState.store(RunState::Running, std::memory_order_release);
    return CALL_SUCCESS;
}

std::uint32_t stopRuntime() noexcept
{
    RunState expected = RunState::Running;
    if (!runState.compare_exchange_strong(expected, RunState::Finished)) {
        return CALL_ERROR_UNEXPECTED;
    }
    setMemoryChecked(0);
    setHostServices(nullptr, nullptr);
    setImageSettings({});
    detachEnclaveMemory();
    return CALL_SUCCESS;
}

std::uint32_t answerMemoryStats(void* record) noexcept
{
    if (record == nullptr || !isOutsideEnclave(record, sizeof(ZuvRuntimeMemoryStats))) {
        return CALL_ERROR_INVALID_PARAMETER;
    }
    const EnclaveMemoryStats stats = enclaveMemoryStats();
    const ZuvRuntimeMemoryStats answer{stats.regionSize, stats.inUseBytes, stats.peakBytes, stats.liveAllocations};
    std::memcpy(record, &answer, sizeof answer);
    return CALL_SUCCESS;
}

std::uint32_t dispatch(std::uint32_t callIndex, void* record)
{
    switch (callIndex) {
    case ZUV_RUNTIME_CALL_INIT:
        return startRuntime(record);
    case ZUV_RUNTIME_CALL_FINALIZE:
        return stopRuntime();
    default:
        break;
    }
    if (runState.load(std::memory_order_acquire) != RunState::Running) {
        return CALL_ERROR_UNEXPECTED;
    }
    if (callIndex == ZUV_RUNTIME_CALL_MEMORY_STATS) {
        return answerMemoryStats(record);
    }
    const std::span<const EnclaveCall> table = enclaveCallTable();
    if (callIndex >= table.size()) {
        return CALL_ERROR_INVALID_PARAMETER;
    }
    // The table is read with an index the host chose: no load past the check before it resolves.
    speculationBarrier();
    const EnclaveCall call = table[callIndex];
    if (call == nullptr) {
        return CALL_ERROR_INVALID_PARAMETER;
    }
    return call(record);
}

} // namespace
} // namespace movra::zuv::runtime

std::uint32_t enclave_entry(std::uint32_t callIndex, void* record)
{
    // No nested calls: a thread that is in an outside call may not enter again.
    if (movra::zuv::runtime::threadIsOutside()) {
        return CALL_ERROR_NESTED_CALL_REFUSED;
    }
    try {
        return movra::zuv::runtime::dispatch(callIndex, record);
    } catch (...) {
        return CALL_ERROR_UNEXPECTED;
    }
}
