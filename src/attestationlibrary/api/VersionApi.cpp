// zuvAttestationGetVersion and zuvEnclaveAttestationGetVersion.
#include "zuv/QuoteVerification.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr char LIBRARY_VERSION[] = "1.0.0";
}

extern "C" ZUV_API const char* zuvAttestationGetVersion(void)
{
    return LIBRARY_VERSION;
}

// Copies min(bufferSize, length + 1) bytes of the version text; a shorter buffer gets no terminator.
// A null buffer is never written, whatever size comes with it.
extern "C" ZUV_API void zuvEnclaveAttestationGetVersion(char* buffer, uint64_t bufferSize)
{
    if (buffer == nullptr) {
        return;
    }
    const uint64_t count = std::min<uint64_t>(bufferSize, sizeof(LIBRARY_VERSION));
    std::memcpy(buffer, LIBRARY_VERSION, static_cast<size_t>(count));
}
