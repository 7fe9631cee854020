// The expiry statuses: the one list that the enclave's expiration status and the host's diagnosis
// read says 75 and 78 to 81, and nothing else, whatever number a caller hands it.
#include "zuv/Status.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

TEST(ExpiryStatus, IsExactlyTheFiveExpiryCodes)
{
    std::vector<uint32_t> expiry;
    for (uint32_t status = 0; status <= 1000; ++status) {
        if (zuvStatusIsExpiry(status) != 0) {
            expiry.push_back(status);
        }
    }
    EXPECT_EQ(expiry, (std::vector<uint32_t>{75, 78, 79, 80, 81}));
    EXPECT_EQ(zuvStatusIsExpiry(0xFFFFFFFFu), 0);
}

} // namespace
