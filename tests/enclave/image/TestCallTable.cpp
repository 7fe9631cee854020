// The call table of the test enclave image, in the order of TestCall.
#include "image/TestEnclave.h"
#include "runtime/CallTable.h"

namespace movra::zuv::runtime {

std::span<const EnclaveCall> enclaveCallTable() noexcept
{
    namespace test = movra::zuv::testenclave;
    static constexpr EnclaveCall calls[] = {
        &test::ping,        &test::count,       &test::queryRegion,
        &test::allocate,    &test::release,     &test::stressHeap,
        &test::memoryStats, &test::sha256,      &test::report,
        &test::selfTarget,  &test::cpuid,       &test::wait,
        &test::wake,        &test::wakeAndWait, &test::wakeMany,
        &test::throwing,    &test::probe,       nullptr,
    };
    static_assert(sizeof calls / sizeof calls[0] == test::CALL_COUNT);
    return calls;
}

} // namespace movra::zuv::runtime
