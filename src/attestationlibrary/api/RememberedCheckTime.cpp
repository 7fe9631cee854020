/*
 * Falls back from the caller's date to one process-wide atomic, which starts at 0.
 */
#include "attestationlibrary/api/RememberedCheckTime.h"

#include <atomic>

namespace movra::zuv::kivo {

namespace {
std::atomic<int64_t> rememberedCheckTime{0};
static_assert(std::atomic<int64_t>::is_always_lock_free);
} // namespace

int64_t resolveCheckTime(const int64_t* expirationDate)
{
    if (expirationDate != nullptr && *expirationDate != 0) {
        // Relaxed order is enough because no other data is published through this value.
        rememberedCheckTime.store(*expirationDate, std::memory_order_relaxed);
        return *expirationDate;
    }
    return rememberedCheckTime.load(std::memory_order_relaxed);
}

} // namespace movra::zuv::kivo
