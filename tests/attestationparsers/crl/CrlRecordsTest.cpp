/*
 * Checks that a validity window closes just after nextUpdate and that a time before thisUpdate
 * still counts as valid.
 */
#include "attestationparsers/crl/CrlRecords.h"

#include <gtest/gtest.h>

namespace {

using namespace movra::zuv::tolm::parser::crl;

TEST(CrlValidity, IsValidUpToAndIncludingNextUpdateOnly)
{
    const CrlValidity validity{1'553'860'800, 1'556'452'800};
    struct Case {
        const char* name;
        int64_t time;
        bool valid;
    };
    const Case cases[] = {
        {"at nextUpdate", validity.nextUpdate, true},
        {"one second after nextUpdate", validity.nextUpdate + 1, false},
        {"between the two", validity.thisUpdate + 86'400, true},
        {"at thisUpdate", validity.thisUpdate, true},
        {"before thisUpdate", validity.thisUpdate - 1, true},
        {"long before 1970", -4'000'000'000, true},
        {"largest time", INT64_MAX, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(validity.isValid(c.time), c.valid);
    }
    // Read as unsigned, -100 would be a huge number and time 0 would lie before it and pass;
    // compared as signed numbers, 0 is 100 seconds past nextUpdate.
    const CrlValidity beforeEpoch{-200, -100};
    EXPECT_TRUE(beforeEpoch.isValid(-100)) << "signed comparison";
    EXPECT_FALSE(beforeEpoch.isValid(0)) << "signed comparison";
}

} // namespace
