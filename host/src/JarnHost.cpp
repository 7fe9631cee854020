// The host interface (zuv/JarnHost.h): loading, calling, unloading, and report verification.
#include "zuv/JarnHost.h"

#include "HostEnclave.h"
#include "HostTesting.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include <atomic>
#include <cstring>
#include <new>
#include <span>

namespace movra::zuv::host {
namespace {

constexpr std::size_t REGION_SIZE = ZUV_ENCLAVE_REGION_SIZE;

// The count form is used because some leaves depend on the subleaf passed in ecx. The registers
// are stored in the order eax, ebx, ecx, edx; on other processors the record stays as it was and
// the call fails.
bool readCpuid(ZuvOutsideCpuidRecord& record) noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    unsigned int eax = 0;
    unsigned int ebx = 0;
    unsigned int ecx = 0;
    unsigned int edx = 0;
    __cpuid_count(record.leaf, record.subleaf, eax, ebx, ecx, edx);
    record.registers[0] = eax;
    record.registers[1] = ebx;
    record.registers[2] = ecx;
    record.registers[3] = edx;
    return true;
#else
    static_cast<void>(record);
    return false;
#endif
}

// Reads the record of an outside call; the enclave's memory is ordinary memory of this process.
template <typename Record>
Record readRecord(const void* record) noexcept
{
    // Fields are then checked and used from one local copy, so a later change to the enclave's
    // record cannot slip in between, and the record needs no particular alignment.
    Record copy;
    std::memcpy(&copy, record, sizeof copy);
    return copy;
}

// Answers the runtime's requests, reached through the services table with the JarnEnclave as
// context. Unknown indexes, null records and refused fields give ZUV_HOST_SERVICE_FAILURE.
std::uint32_t serveOutsideCall(void* context, std::uint32_t index, void* record) noexcept
{
    auto* enclave = static_cast<JarnEnclave*>(context);
    if (enclave == nullptr || record == nullptr) {
        return ZUV_HOST_SERVICE_FAILURE;
    }
    try {
        // Runs before the index and fields are checked, so the observer also sees calls that are
        // then refused. It is loaded once, so the pointer tested is the pointer called.
        if (const OutsideCallObserver observer = enclave->observer.load()) {
            observer(enclave->observerContext.load(), index);
        }
        switch (index) {
        case ZUV_OUTSIDE_CALL_CPUID: {
            auto cpuid = readRecord<ZuvOutsideCpuidRecord>(record);
            if (!readCpuid(cpuid)) {
                return ZUV_HOST_SERVICE_FAILURE;
            }
            std::memcpy(record, &cpuid, sizeof cpuid);
            return ZUV_HOST_SERVICE_SUCCESS;
        }
        case ZUV_OUTSIDE_CALL_WAIT: {
            const auto wait = readRecord<ZuvOutsideWaitRecord>(record);
            if (wait.self == nullptr) {
                return ZUV_HOST_SERVICE_FAILURE;
            }
            enclave->events.wait(wait.self);
            return ZUV_HOST_SERVICE_SUCCESS;
        }
        case ZUV_OUTSIDE_CALL_WAKE: {
            const auto wake = readRecord<ZuvOutsideWakeRecord>(record);
            if (wake.waiter == nullptr) {
                return ZUV_HOST_SERVICE_FAILURE;
            }
            enclave->events.wake(wake.waiter);
            return ZUV_HOST_SERVICE_SUCCESS;
        }
        case ZUV_OUTSIDE_CALL_WAKE_AND_WAIT: {
            const auto both = readRecord<ZuvOutsideWakeAndWaitRecord>(record);
            if (both.waiter == nullptr || both.self == nullptr) {
                return ZUV_HOST_SERVICE_FAILURE;
            }
            // Waking comes first: the other thread may be the one that will wake this thread, and
            // waiting first would hold its wake back.
            enclave->events.wake(both.waiter);
            enclave->events.wait(both.self);
            return ZUV_HOST_SERVICE_SUCCESS;
        }
        case ZUV_OUTSIDE_CALL_WAKE_MANY: {
            const auto many = readRecord<ZuvOutsideWakeManyRecord>(record);
            if ((many.waiters == nullptr && many.count != 0) || many.count > ZUV_OUTSIDE_WAKE_MANY_LIMIT) {
                return ZUV_HOST_SERVICE_FAILURE;
            }
            // The entries are all checked before the first wake, so a refused call wakes nobody:
            // with three waiters and the last one null, the first two are not woken either. A
            // count of 0 succeeds and does nothing.
            for (std::uint64_t i = 0; i < many.count; ++i) {
                if (many.waiters[i] == nullptr) {
                    return ZUV_HOST_SERVICE_FAILURE;
                }
            }
            for (std::uint64_t i = 0; i < many.count; ++i) {
                enclave->events.wake(many.waiters[i]);
            }
            return ZUV_HOST_SERVICE_SUCCESS;
        }
        default:
            return ZUV_HOST_SERVICE_FAILURE;
        }
    } catch (...) {
        // An exception leaving a noexcept function would end the process; one thrown by the
        // observer or the events becomes a failure code instead.
        return ZUV_HOST_SERVICE_FAILURE;
    }
}

std::uint32_t serveCreateReport(void* context, const std::uint8_t* targetInfo, const std::uint8_t* reportData,
                                std::uint8_t* report) noexcept
{
    const auto* enclave = static_cast<const JarnEnclave*>(context);
    if (enclave == nullptr) {
        return ZUV_HOST_SERVICE_FAILURE;
    }
    return makeReport(enclave->identity, targetInfo, reportData, report) ? ZUV_HOST_SERVICE_SUCCESS
                                                                         : ZUV_HOST_SERVICE_FAILURE;
}

// Stops the runtime of an enclave whose start succeeded.
void stopRuntime(JarnEnclave& enclave) noexcept
{
    if (enclave.entry != nullptr) {
        enclave.entry(ZUV_RUNTIME_CALL_FINALIZE, nullptr);
    }
}

int createEnclave(const char* imagePath, std::span<const std::uint8_t> settings, JarnEnclave*& created) noexcept
{
    auto* enclave = new (std::nothrow) JarnEnclave();
    if (enclave == nullptr) {
        return JARN_HOST_ERROR_OUT_OF_RESOURCES;
    }
    const auto fail = [enclave](int result) {
        delete enclave;
        return result;
    };

    if (const int result = copyAndMeasureImage(imagePath, enclave->image); result != JARN_HOST_SUCCESS) {
        return fail(result);
    }
    enclave->library = loadImageCopy(enclave->image);
    if (!enclave->library) {
        return fail(JARN_HOST_ERROR_NOT_AN_IMAGE);
    }
    auto* entry = reinterpret_cast<EnclaveEntry>(enclave->library.symbol("enclave_entry"));
    auto* checked = static_cast<std::uint32_t*>(enclave->library.symbol("g_checked_by_emmt"));
    if (entry == nullptr || checked == nullptr || enclave->library.symbol("g_peak_heap_used") == nullptr) {
        return fail(JARN_HOST_ERROR_NOT_AN_IMAGE);
    }
    enclave->region = ReservedRegion::reserve(REGION_SIZE);
    if (!enclave->region) {
        return fail(JARN_HOST_ERROR_OUT_OF_RESOURCES);
    }
    enclave->identity.mrEnclave = enclave->image.measurement;
    enclave->services = ZuvRuntimeHostServices{enclave, &serveOutsideCall, &serveCreateReport};

    ZuvRuntimeInitRecord init{};
    init.abiVersion = ZUV_RUNTIME_ABI_VERSION;
    init.recordSize = sizeof init;
    init.regionBase = reinterpret_cast<std::uintptr_t>(enclave->region.base());
    init.regionSize = enclave->region.size();
    init.services = &enclave->services;
    std::memcpy(init.mrEnclave, enclave->identity.mrEnclave.data(), sizeof init.mrEnclave);
    init.settings = settings.data();
    init.settingsSize = settings.size();
    if (entry(ZUV_RUNTIME_CALL_INIT, &init) != CALL_SUCCESS) {
        return fail(JARN_HOST_ERROR_INIT_REFUSED);
    }
    enclave->entry = entry;
    if (std::atomic_ref<std::uint32_t>(*checked).load(std::memory_order_acquire) != 1) {
        stopRuntime(*enclave);
        return fail(JARN_HOST_ERROR_INIT_REFUSED);
    }
    enclave->identity.declared = init.identity;
    created = enclave;
    return JARN_HOST_SUCCESS;
}

} // namespace

void testing::setOutsideCallObserver(JarnEnclave* enclave, void (*observer)(void* context, std::uint32_t index),
                                     void* context) noexcept
{
    if (enclave != nullptr) {
        // Context before observer: serveOutsideCall loads them in the opposite order, so a call
        // that finds the new observer also finds its context.
        enclave->observerContext.store(context);
        enclave->observer.store(observer);
    }
}

} // namespace movra::zuv::host

static_assert(JARN_IMAGE_SETTINGS_MAX == ZUV_RUNTIME_IMAGE_SETTINGS_MAX, "the host hands over what the runtime keeps");

extern "C" {

int jarnEnclaveCreate(const char* imagePath, JarnEnclave** enclave)
{
    return jarnEnclaveCreateWithSettings(imagePath, nullptr, 0, enclave);
}

int jarnEnclaveCreateWithSettings(const char* imagePath, const void* settings, size_t settingsSize,
                                  JarnEnclave** enclave)
{
    if (enclave != nullptr) {
        *enclave = nullptr;
    }
    if (imagePath == nullptr || enclave == nullptr || settingsSize > JARN_IMAGE_SETTINGS_MAX ||
        (settings == nullptr && settingsSize != 0)) {
        return JARN_HOST_ERROR_INVALID_ARGUMENT;
    }
    JarnEnclave* created = nullptr;
    const int result =
        movra::zuv::host::createEnclave(imagePath, {static_cast<const std::uint8_t*>(settings), settingsSize}, created);
    *enclave = created;
    return result;
}

// Finalizing needs the image still loaded, so it precedes the delete that unloads it. The pointer
// is dead afterwards, so no call may be running or follow; null is accepted and does nothing.
void jarnEnclaveDestroy(JarnEnclave* enclave)
{
    if (enclave != nullptr) {
        movra::zuv::host::stopRuntime(*enclave);
        delete enclave;
    }
}

uint32_t jarnEnclaveCall(JarnEnclave* enclave, uint32_t callIndex, void* record)
{
    // Starting and stopping the runtime belong to create and destroy.
    if (enclave == nullptr || enclave->entry == nullptr || callIndex == ZUV_RUNTIME_CALL_INIT ||
        callIndex == ZUV_RUNTIME_CALL_FINALIZE) {
        return CALL_ERROR_INVALID_PARAMETER;
    }
    return enclave->entry(callIndex, record);
}

int jarnEnclaveMemoryRange(const JarnEnclave* enclave, uintptr_t* base, size_t* size)
{
    if (enclave == nullptr || base == nullptr || size == nullptr) {
        return JARN_HOST_ERROR_INVALID_ARGUMENT;
    }
    *base = reinterpret_cast<std::uintptr_t>(enclave->region.base());
    *size = enclave->region.size();
    return JARN_HOST_SUCCESS;
}

// Takes no enclave, because the report key comes from a secret shared by the whole process:
// reports made by any of its enclaves can be checked here.
int jarnVerifyReport(const uint8_t report[JARN_REPORT_SIZE], const uint8_t targetInfo[JARN_TARGET_INFO_SIZE])
{
    return movra::zuv::host::verifyReport(report, targetInfo);
}

} // extern "C"
