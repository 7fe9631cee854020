// Text names of the enclave's and the platform's codes.
#include "zuv/host/Names.hpp"
#include "zuv/JarnHost.h"
#include "zuv/JarnTypes.h"
#include "zuv/Status.h"
#include "zuv/host/Result.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace movra::zuv::verifytest {
namespace {

// Each row pairs the result of one of five lookups with the spelling of the enumerator it was
// given. Host error kinds are named without their scope, so ErrorKind::TextHoldsNul is plain
// "TextHoldsNul".
TEST(Names, KnownCodesHaveTheirEnumeratorNames)
{
    struct Case {
        std::string_view actual;
        std::string_view expected;
    };
    const Case cases[] = {
        {host::enclaveErrorName(JARN_SUCCESS), "JARN_SUCCESS"},
        {host::enclaveErrorName(JARN_ERR_CERT_REVOKED), "JARN_ERR_CERT_REVOKED"},
        {host::enclaveErrorName(JARN_ERR_TCBINFO_INVALID_SIGNATURE), "JARN_ERR_TCBINFO_INVALID_SIGNATURE"},
        {host::verdictName(JARN_VERDICT_OK), "JARN_VERDICT_OK"},
        {host::verdictName(JARN_VERDICT_OUT_OF_DATE), "JARN_VERDICT_OUT_OF_DATE"},
        {host::verdictName(JARN_VERDICT_UNSPECIFIED), "JARN_VERDICT_UNSPECIFIED"},
        {host::callStatusName(CALL_ERROR_NESTED_CALL_REFUSED), "CALL_ERROR_NESTED_CALL_REFUSED"},
        {host::hostResultName(JARN_HOST_ERROR_REPORT_NOT_AUTHENTIC), "JARN_HOST_ERROR_REPORT_NOT_AUTHENTIC"},
        {host::errorKindName(host::ErrorKind::TextHoldsNul), "TextHoldsNul"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.actual, c.expected);
    }
}

// Errors and verdicts share numbers, so a bare value does not say which it is: the caller must
// pick the lookup that fits where the number came from.
TEST(Names, TheSameNumberIsAnErrorOrAVerdictByItsTable)
{
    EXPECT_EQ(host::enclaveErrorName(0xE002), "JARN_ERR_INVALID_PARAMETER");
    EXPECT_EQ(host::verdictName(0xE002), "JARN_VERDICT_OUT_OF_DATE");
}

TEST(Names, UnknownCodesHaveTheUnknownName)
{
    // 0xE002 has an error name and 0xE004 has none, so the lookup has to match exact values and
    // not a range.
    EXPECT_EQ(host::enclaveErrorName(0xE004), "JARN_ERR_UNKNOWN");
    EXPECT_EQ(host::enclaveErrorName(0xFFFFFFFF), "JARN_ERR_UNKNOWN");
    EXPECT_EQ(host::verdictName(0xE007), "JARN_VERDICT_UNKNOWN");
    EXPECT_EQ(host::callStatusName(5), "CALL_ERROR_UNKNOWN");
    // Host results are looked up by signed number, and a negative one must reach the fallback as
    // well.
    EXPECT_EQ(host::hostResultName(-1), "JARN_HOST_ERROR_UNKNOWN");
    EXPECT_EQ(host::hostResultName(8), "JARN_HOST_ERROR_UNKNOWN");
}

// Walks the numbers from 0 to 0xE040 and counts those that do not get the fallback name. A code
// above 0xE040 would go unnoticed here, so the bound must grow with the enumeration.
TEST(Names, EveryEnclaveErrorValueHasItsOwnName)
{
    std::set<std::string_view> names;
    int known = 0;
    for (uint32_t value = 0; value <= 0xE040; ++value) {
        const std::string_view name = host::enclaveErrorName(value);
        if (name != "JARN_ERR_UNKNOWN") {
            ++known;
            // The insertion fails when a smaller value already gave the same name, which shows two
            // codes sharing one.
            EXPECT_TRUE(names.insert(name).second) << name;
        }
    }
    // The count includes success if its value lies in the range. A code that is added or loses its
    // name changes the total, so this number must be kept in step.
    EXPECT_EQ(known, 31);
}

// The status names are made from zuv/Status.h when the build is configured: the compiler's own
// spelling of each enumerator (first, last, one of each reserved and expiry kind) must be the name
// found for its value, and the value after the last one has none.
TEST(Names, LibraryStatusNamesAreTheEnumeratorsOfTheStatusHeader)
{
// The # operator turns the argument into text as it is written, so a row's value and its expected
// name come from one token and cannot drift apart.
#define ZUV_STATUS_CASE(status)                                                                                        \
    {                                                                                                                  \
        status, #status                                                                                                \
    }
    struct Case {
        uint32_t status;
        std::string_view expected;
    };
    const Case cases[] = {
        ZUV_STATUS_CASE(STATUS_OK),
        ZUV_STATUS_CASE(STATUS_UNSUPPORTED_CERT_FORMAT),
        ZUV_STATUS_CASE(STATUS_RESERVED_8),
        ZUV_STATUS_CASE(STATUS_PCK_CERT_REVOKED),
        ZUV_STATUS_CASE(STATUS_CRL_UNSUPPORTED_FORMAT),
        ZUV_STATUS_CASE(STATUS_QE_IDENTITY_MISMATCH),
        ZUV_STATUS_CASE(STATUS_TCB_INFO_EXPIRED),
        ZUV_STATUS_CASE(STATUS_ENCLAVE_IDENTITY_EXPIRED),
    };
#undef ZUV_STATUS_CASE
    for (const Case& c : cases) {
        EXPECT_EQ(host::libraryStatusName(c.status), c.expected) << c.status;
    }
    // This ties the test to the last enumerator: when a status is added after it, this line and
    // the loop bound below must move to the new one.
    EXPECT_EQ(host::libraryStatusName(STATUS_ENCLAVE_IDENTITY_EXPIRED + 1), "STATUS_UNKNOWN");
    std::set<std::string_view> names;
    // Every number in the range is tried, gaps included, so the enumeration has to be contiguous.
    for (uint32_t status = STATUS_OK; status <= STATUS_ENCLAVE_IDENTITY_EXPIRED; ++status) {
        names.insert(host::libraryStatusName(status));
    }
    // The set drops duplicates, so its size reaches the last value plus one only if STATUS_OK is 0
    // and no two values share a name.
    EXPECT_EQ(names.size(), STATUS_ENCLAVE_IDENTITY_EXPIRED + 1u) << "every value has a name of its own";
    // A single unnamed value would still add one distinct string and keep the size right, so the
    // fallback name is ruled out separately.
    EXPECT_EQ(names.count("STATUS_UNKNOWN"), 0u);
}

} // namespace
} // namespace movra::zuv::verifytest
