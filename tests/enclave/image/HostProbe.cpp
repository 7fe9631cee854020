// The host process's zuvTestProbeValue, exported by a shared library that the test program links:
// an image whose own calls bound to the process's symbols would get this value instead of its own.
#include "image/TestCalls.h"

extern "C" std::uint32_t zuvTestProbeValue(void)
{
    return movra::zuv::testenclave::HOST_PROBE_VALUE;
}
