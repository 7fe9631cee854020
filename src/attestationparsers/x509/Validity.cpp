/*
 * Keeps the two ends of a validity window as given and compares them for equality; the constructor
 * does not check that the start precedes the end.
 */
#include "attestationparsers/x509/Validity.h"

namespace movra::zuv::tolm::parser::x509 {

Validity::Validity(int64_t notBeforeTime, int64_t notAfterTime)
    : notBeforeTime_(notBeforeTime), notAfterTime_(notAfterTime)
{
}

bool Validity::operator==(const Validity& other) const
{
    return notBeforeTime_ == other.notBeforeTime_ && notAfterTime_ == other.notAfterTime_;
}

int64_t Validity::getNotBeforeTime() const
{
    return notBeforeTime_;
}

int64_t Validity::getNotAfterTime() const
{
    return notAfterTime_;
}

} // namespace movra::zuv::tolm::parser::x509
