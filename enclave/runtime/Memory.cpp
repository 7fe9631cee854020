#include "runtime/Memory.h"

#include <cstring>

namespace movra::zuv::runtime {

bool boundedCopy(void* destination, std::size_t capacity, const void* source, std::size_t count) noexcept
{
    if (count > capacity) {
        return false;
    }
    if (count == 0) {
        return true;
    }
    if (destination == nullptr || source == nullptr) {
        return false;
    }
    std::memmove(destination, source, count);
    return true;
}

void secureFill(void* destination, unsigned char value, std::size_t size) noexcept
{
    if (destination == nullptr || size == 0) {
        return;
    }
    std::memset(destination, value, size);
    // The asm takes the buffer's address and may read any memory: the stores above must happen.
    __asm__ __volatile__("" : : "r"(destination) : "memory");
}

void secureZero(void* destination, std::size_t size) noexcept
{
    secureFill(destination, 0, size);
}

} // namespace movra::zuv::runtime
