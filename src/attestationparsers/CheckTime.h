#pragma once

#include <cstdint>

namespace movra::zuv::tolm::parser {

// The parser library's remembered check time (seconds since the epoch, 0 until one is given).
// With a pointer to a non-zero value, that value is remembered and returned as it was given;
// otherwise the remembered value is returned. Held atomically: concurrent callers never see a torn value.
int64_t resolveCheckTime(const int64_t* newCheckTime = nullptr);

} // namespace movra::zuv::tolm::parser
