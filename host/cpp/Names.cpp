/*
 * Maps numeric codes to the spelling of their constants. Each table pairs values with names,
 * lookUp scans one table, and the public functions choose the table and the name given for an
 * unlisted value. ErrorKind goes through a switch instead. The returned views point at string
 * literals, so callers may keep them for the life of the program.
 */
#include "zuv/host/Names.hpp"

#include "zuv/JarnHost.h"
#include "zuv/JarnTypes.h"
#include "zuv/host/Result.hpp"

#include <algorithm>
#include <iterator>

namespace movra::zuv::host {

namespace {

struct NamedValue {
    uint32_t value;
    std::string_view name;
};

// The # operator spells the argument as written, before macro expansion, so the name comes out
// right even for a constant that is itself a macro. ZUV_NAMED(CALL_SUCCESS) pairs the value with
// "CALL_SUCCESS". The cast lets constants of different integer or enum types share one table type.
#define ZUV_NAMED(value)                                                                                               \
    NamedValue                                                                                                         \
    {                                                                                                                  \
        static_cast<uint32_t>(value), #value                                                                           \
    }

// An error code without a row here is reported as JARN_ERR_UNKNOWN, so a new constant needs a new
// row. The order of rows matters only if two constants share a value, as the first match wins.
constexpr NamedValue ENCLAVE_ERRORS[] = {
    ZUV_NAMED(JARN_SUCCESS),
    ZUV_NAMED(JARN_ERR_UNEXPECTED),
    ZUV_NAMED(JARN_ERR_INVALID_PARAMETER),
    ZUV_NAMED(JARN_ERR_OUT_OF_MEMORY),
    ZUV_NAMED(JARN_ERR_UNSUPPORTED_CERT_DATA),
    ZUV_NAMED(JARN_ERR_QUOTE_UNSUPPORTED_FORMAT),
    ZUV_NAMED(JARN_ERR_REPORT_FAILED),
    ZUV_NAMED(JARN_ERR_QE_REPORT_INVALID_SIGNATURE),
    ZUV_NAMED(JARN_ERR_QE_REPORT_UNSUPPORTED_FORMAT),
    ZUV_NAMED(JARN_ERR_PCK_CERT_UNSUPPORTED_FORMAT),
    ZUV_NAMED(JARN_ERR_INVALID_PCK_CERT),
    ZUV_NAMED(JARN_ERR_TCBINFO_UNSUPPORTED_FORMAT),
    ZUV_NAMED(JARN_ERR_TCBINFO_MISMATCH),
    ZUV_NAMED(JARN_ERR_QEIDENTITY_UNSUPPORTED_FORMAT),
    ZUV_NAMED(JARN_ERR_QEIDENTITY_MISMATCH),
    ZUV_NAMED(JARN_ERR_TCB_OUT_OF_DATE),
    ZUV_NAMED(JARN_ERR_TCB_OUT_OF_DATE_CONFIG_NEEDED),
    ZUV_NAMED(JARN_ERR_RESERVED_E029),
    ZUV_NAMED(JARN_ERR_QE_ISVSVN_OUT_OF_DATE),
    ZUV_NAMED(JARN_ERR_RESERVED_E02B),
    ZUV_NAMED(JARN_ERR_TCBINFO_EXPIRED),
    ZUV_NAMED(JARN_ERR_PCK_CERT_CHAIN_EXPIRED),
    ZUV_NAMED(JARN_ERR_CRL_EXPIRED),
    ZUV_NAMED(JARN_ERR_SIGNING_CERT_CHAIN_EXPIRED),
    ZUV_NAMED(JARN_ERR_QEIDENTITY_EXPIRED),
    ZUV_NAMED(JARN_ERR_CERT_REVOKED),
    ZUV_NAMED(JARN_ERR_TCB_REVOKED),
    ZUV_NAMED(JARN_ERR_TCB_CONFIG_NEEDED),
    ZUV_NAMED(JARN_ERR_CRL_UNSUPPORTED_FORMAT),
    ZUV_NAMED(JARN_ERR_QEIDENTITY_INVALID_SIGNATURE),
    ZUV_NAMED(JARN_ERR_TCBINFO_INVALID_SIGNATURE),
};

// These names keep the JARN_VERDICT_ prefix. The short forms used in policies come from a separate
// table in PolicyValues.cpp, so a new verdict has to be added in both.
constexpr NamedValue VERDICTS[] = {
    ZUV_NAMED(JARN_VERDICT_OK),
    ZUV_NAMED(JARN_VERDICT_CONFIG_NEEDED),
    ZUV_NAMED(JARN_VERDICT_OUT_OF_DATE),
    ZUV_NAMED(JARN_VERDICT_OUT_OF_DATE_CONFIG_NEEDED),
    ZUV_NAMED(JARN_VERDICT_INVALID_SIGNATURE),
    ZUV_NAMED(JARN_VERDICT_REVOKED),
    ZUV_NAMED(JARN_VERDICT_UNSPECIFIED),
};

constexpr NamedValue CALL_STATUSES[] = {
    ZUV_NAMED(CALL_SUCCESS),
    ZUV_NAMED(CALL_ERROR_UNEXPECTED),
    ZUV_NAMED(CALL_ERROR_INVALID_PARAMETER),
    ZUV_NAMED(CALL_ERROR_OUT_OF_MEMORY),
    ZUV_NAMED(CALL_ERROR_NESTED_CALL_REFUSED),
};

constexpr NamedValue HOST_RESULTS[] = {
    ZUV_NAMED(JARN_HOST_SUCCESS),
    ZUV_NAMED(JARN_HOST_ERROR_INVALID_ARGUMENT),
    ZUV_NAMED(JARN_HOST_ERROR_IMAGE_UNREADABLE),
    ZUV_NAMED(JARN_HOST_ERROR_NOT_AN_IMAGE),
    ZUV_NAMED(JARN_HOST_ERROR_OUT_OF_RESOURCES),
    ZUV_NAMED(JARN_HOST_ERROR_INIT_REFUSED),
    ZUV_NAMED(JARN_HOST_ERROR_TARGET_INFO_REFUSED),
    ZUV_NAMED(JARN_HOST_ERROR_REPORT_NOT_AUTHENTIC),
};

#undef ZUV_NAMED

// Taking the array by reference lets Count be deduced, so a table can grow without a size to
// maintain. The unknown view is returned as passed and must therefore outlive the call, which
// holds for the literals used below.
template <size_t Count>
std::string_view lookUp(const NamedValue (&table)[Count], uint32_t value, std::string_view unknown) noexcept
{
    const auto found = std::find_if(std::begin(table), std::end(table),
                                    [value](const NamedValue& entry) { return entry.value == value; });
    return found == std::end(table) ? unknown : found->name;
}

} // namespace

std::string_view enclaveErrorName(uint32_t error) noexcept
{
    return lookUp(ENCLAVE_ERRORS, error, "JARN_ERR_UNKNOWN");
}

std::string_view verdictName(uint32_t verdict) noexcept
{
    return lookUp(VERDICTS, verdict, "JARN_VERDICT_UNKNOWN");
}

std::string_view callStatusName(uint32_t status) noexcept
{
    return lookUp(CALL_STATUSES, status, "CALL_ERROR_UNKNOWN");
}

// Results are signed here while the table holds uint32_t. Negative values are turned away before
// the cast, which would otherwise make -1 into 4294967295 and look that up.
std::string_view hostResultName(int result) noexcept
{
    return result < 0 ? "JARN_HOST_ERROR_UNKNOWN"
                      : lookUp(HOST_RESULTS, static_cast<uint32_t>(result), "JARN_HOST_ERROR_UNKNOWN");
}

// The switch has no default label, so a compiler that checks enum switches can point out a new
// ErrorKind without a case. The return after it covers values that match no case.
std::string_view errorKindName(ErrorKind kind) noexcept
{
    switch (kind) {
    case ErrorKind::InvalidArgument:
        return "InvalidArgument";
    case ErrorKind::FileMissing:
        return "FileMissing";
    case ErrorKind::FileUnreadable:
        return "FileUnreadable";
    case ErrorKind::TextHoldsNul:
        return "TextHoldsNul";
    case ErrorKind::OutOfMemory:
        return "OutOfMemory";
    case ErrorKind::ImageNotLoaded:
        return "ImageNotLoaded";
    case ErrorKind::CallFailed:
        return "CallFailed";
    case ErrorKind::EnclaveFailed:
        return "EnclaveFailed";
    case ErrorKind::UnexpectedAnswer:
        return "UnexpectedAnswer";
    }
    return "Unknown";
}

} // namespace movra::zuv::host
