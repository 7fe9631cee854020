// A loadable module that is not an enclave image: it has no enclave_entry.
#include <cstdint>

extern "C" __attribute__((visibility("default"))) std::uint32_t zuvNotAnEnclave(void)
{
    return 1;
}
