#pragma once

#include <cstdint>

namespace movra::zuv::kivo {

// The verification library's remembered check time, kept apart from the parser library's.
// Same rule: a pointer to a non-zero value remembers and returns that value (never the shared one
// read back, so concurrent callers with different dates each use their own); otherwise the
// remembered value (0 until one was given) is returned.
int64_t resolveCheckTime(const int64_t* newCheckTime = nullptr);

} // namespace movra::zuv::kivo
