#pragma once

#include <cstdint>

namespace movra::zuv::tolm::parser::x509 {

// The validity window of a certificate, each end in seconds since 1970-01-01T00:00:00Z (negative
// before 1970).
class Validity {
public:
    // Both times 0.
    Validity() = default;
    Validity(int64_t notBeforeTime, int64_t notAfterTime);

    Validity(const Validity&) = default;
    Validity(Validity&&) = default;
    Validity& operator=(const Validity&) = default;
    Validity& operator=(Validity&&) = default;
    virtual ~Validity() = default;

    // Both times equal.
    virtual bool operator==(const Validity& other) const;
    // The start of the window (notBefore).
    virtual int64_t getNotBeforeTime() const;
    // The end of the window (notAfter).
    virtual int64_t getNotAfterTime() const;

private:
    int64_t notBeforeTime_ = 0;
    int64_t notAfterTime_ = 0;
};

} // namespace movra::zuv::tolm::parser::x509
