#pragma once

#include <cstdint>

namespace movra::zuv::kivo {

// The check time of a call of an exported entry point that takes an expiration date, resolved once
// as the call begins and handed down as an argument; nothing below the entry points reads it.
// A pointer to a non-zero date gives that date, which is also remembered; a null pointer or a zero
// date gives the date remembered last by any entry point, or 0 before the first. The remembered
// date is one atomic value, so concurrent callers never see a torn date, and a caller that gives a
// date always gets its own back, never another caller's.
int64_t resolveCheckTime(const int64_t* expirationDate = nullptr);

} // namespace movra::zuv::kivo
