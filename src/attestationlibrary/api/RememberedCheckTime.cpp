#include "attestationlibrary/CheckTime.h"

#include <atomic>

namespace movra::zuv::kivo {

namespace {
std::atomic<int64_t> rememberedCheckTime{0};
static_assert(std::atomic<int64_t>::is_always_lock_free);
} // namespace

int64_t resolveCheckTime(const int64_t* newCheckTime)
{
    if (newCheckTime != nullptr && *newCheckTime != 0) {
        rememberedCheckTime.store(*newCheckTime);
        return *newCheckTime;
    }
    return rememberedCheckTime.load();
}

} // namespace movra::zuv::kivo
