#include "runtime/OutsideCalls.h"

#include "runtime/RuntimeState.h"

#include <cstring>

namespace movra::zuv::runtime {
namespace {

// In the static TLS block (the image is loaded with dlopen): no __tls_get_addr on each access, and
// no dynamic TLS block, which the sanitizer runtime can misread in its leak check at exit.
[[gnu::tls_model("initial-exec")]] thread_local char threadIdentity = 0;

bool makeOutsideCall(std::uint32_t index, void* record) noexcept
{
    const ZuvRuntimeHostServices* services = hostServices();
    if (services == nullptr) {
        return false;
    }
    // Entered only once a host call is certain, and held until the host has returned.
    const OutsideScope outside;
    return services->outsideCall(services->context, index, record) == ZUV_HOST_SERVICE_SUCCESS;
}

} // namespace

bool outsideCpuid(std::uint32_t leaf, std::uint32_t subleaf, std::uint32_t* registers) noexcept
{
    if (registers == nullptr) {
        return false;
    }
    ZuvOutsideCpuidRecord record{leaf, subleaf, {0, 0, 0, 0}};
    if (!makeOutsideCall(ZUV_OUTSIDE_CALL_CPUID, &record)) {
        return false;
    }
    // Reached only on success, so a failed call leaves the caller's registers untouched.
    std::memcpy(registers, record.registers, sizeof record.registers);
    return true;
}

bool outsideWait(const void* self) noexcept
{
    ZuvOutsideWaitRecord record{self};
    return self != nullptr && makeOutsideCall(ZUV_OUTSIDE_CALL_WAIT, &record);
}

bool outsideWake(const void* waiter) noexcept
{
    ZuvOutsideWakeRecord record{waiter};
    return waiter != nullptr && makeOutsideCall(ZUV_OUTSIDE_CALL_WAKE, &record);
}

bool outsideWakeAndWait(const void* waiter, const void* self) noexcept
{
    ZuvOutsideWakeAndWaitRecord record{waiter, self};
    return waiter != nullptr && self != nullptr && makeOutsideCall(ZUV_OUTSIDE_CALL_WAKE_AND_WAIT, &record);
}

bool outsideWakeMany(const void* const* waiters, std::size_t count) noexcept
{
    // A null array is accepted with a count of 0, and the host is still called.
    if ((waiters == nullptr && count != 0) || count > ZUV_OUTSIDE_WAKE_MANY_LIMIT) {
        return false;
    }
    ZuvOutsideWakeManyRecord record{waiters, count};
    return makeOutsideCall(ZUV_OUTSIDE_CALL_WAKE_MANY, &record);
}

const void* currentThreadIdentity() noexcept
{
    return &threadIdentity;
}

} // namespace movra::zuv::runtime
