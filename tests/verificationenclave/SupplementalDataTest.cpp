// The 120-byte supplemental record, each field against a value the test computes itself.
#include "testpki/harness/EnclaveHarness.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <cstring>

namespace {

using namespace movra::zuv::enclavetest;
using namespace movra::zuv::testpki;

// The bytes are copied rather than read through a cast pointer, because a byte array promises no
// alignment for a wider type. Nothing checks bounds: offset plus the size of Value must stay
// within 120, as in the last read below, 118 + 2.
template <typename Value>
Value fieldAt(const std::array<uint8_t, 120>& record, size_t offset)
{
    Value value{};
    std::memcpy(&value, record.data() + offset, sizeof(value)); // little-endian host
    return value;
}

// The range is half open, so offset 84 with size 16 yields bytes 84 to 99 and the next field can
// start at 100.
Bytes bytesAt(const std::array<uint8_t, 120>& record, size_t offset, size_t size)
{
    return Bytes(record.begin() + static_cast<std::ptrdiff_t>(offset),
                 record.begin() + static_cast<std::ptrdiff_t>(offset + size));
}

Bytes sha384(const Bytes& data)
{
    // EVP_Digest writes into memory the caller provides, so the vector needs its full 48 bytes
    // before the call.
    Bytes digest(48);
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_sha384(), nullptr);
    return digest;
}

TEST(SupplementalData, EveryFieldFromTheCollateral)
{
    PlatformFields platform;
    platform.ppid = Bytes(16, 0x3C);
    platform.cpuSvn = Bytes(16, 0x5E);
    platform.pceSvn = 0x1234;
    platform.pceId = {0x07, 0x00};
    CollateralSpec spec;
    spec.platform = platform;
    // The two CRL numbers differ so that a record with the fields swapped fails: 4242 is expected
    // at offset 24 and 17 at offset 28.
    spec.editRootCaCrl = [](CrlBuilder& crl) { crl.crlNumber = 17; };
    spec.editPckCrl = [](CrlBuilder& crl) { crl.crlNumber = 4242; };
    // The TCB info carries 7 and the QE identity 5; the check at offset 32 expects 5, the lower of
    // the two.
    spec.editTcbInfo = [](TcbInfoBuilder& t) { t.tcbEvaluationDataNumber = 7; };
    spec.editQeIdentity = [](EnclaveIdentityBuilder& q) {
        q.tcbEvaluationDataNumber = 5;
        q.levels = {IdentityLevelSpec::of(7, "UpToDate"), IdentityLevelSpec::of(5, "OutOfDate")};
        q.levels[0].tcbDate = "2024-03-01T00:00:00Z";
        q.levels[1].tcbDate = "2023-02-01T00:00:00Z";
    };
    // A QE ISV SVN of 6 reaches the second level only (5 <= 6 < 7): QE date 2023-02-01, earlier
    // than the platform level's 2024-06-01.
    spec.editQuote = [](QuoteBuilder& q) { q.qeReport.isvSvn = 6; };
    const Collateral collateral = collateralUnderTrustedRoot(spec);

    const VerifyOutcome outcome = verifyCollateral(collateral, DEFAULT_CHECK_TIME, true);
    // Both checks are fatal, so the fields are compared only after a successful call that reached
    // the intended QE level.
    ASSERT_EQ(outcome.result, JARN_SUCCESS);
    ASSERT_EQ(outcome.verdict, JARN_VERDICT_OUT_OF_DATE) << "the QE is out of date at ISV SVN 6";
    const auto& record = *outcome.supplemental;

    EXPECT_EQ(fieldAt<uint32_t>(record, 0), 1u);
    EXPECT_EQ(fieldAt<uint32_t>(record, 4), 0u);
    EXPECT_EQ(fieldAt<int64_t>(record, 8), DEFAULT_NOT_BEFORE) << "the certificates are the oldest items";
    EXPECT_EQ(fieldAt<int64_t>(record, 16), 1'675'209'600) << "2023-02-01T00:00:00Z";
    EXPECT_EQ(fieldAt<uint32_t>(record, 24), 4242u);
    EXPECT_EQ(fieldAt<uint32_t>(record, 28), 17u);
    EXPECT_EQ(fieldAt<uint32_t>(record, 32), 5u);
    EXPECT_EQ(bytesAt(record, 36, 48), sha384(trustedRoot().keyPair.publicKeyUncompressed()));
    EXPECT_EQ(bytesAt(record, 84, 16), platform.ppid);
    EXPECT_EQ(bytesAt(record, 100, 16), platform.cpuSvn);
    // The two bytes differ, so a swapped byte order would read 0x3412 and fail.
    EXPECT_EQ(fieldAt<uint16_t>(record, 116), 0x1234);
    EXPECT_EQ(fieldAt<uint16_t>(record, 118), 7);
}

TEST(SupplementalData, LevelDatesAreZeroWhenNoLevelIsReached)
{
    CollateralSpec spec;
    // ISV SVN 6 is below both levels, 8 and 9, so the search ends without a level and there is no
    // date to record.
    spec.editQuote = [](QuoteBuilder& q) { q.qeReport.isvSvn = 6; };
    spec.editQeIdentity = [](EnclaveIdentityBuilder& q) {
        q.levels = {IdentityLevelSpec::of(9, "UpToDate"), IdentityLevelSpec::of(8, "OutOfDate")};
    };
    const VerifyOutcome outcome = verifyCollateral(collateralUnderTrustedRoot(spec), DEFAULT_CHECK_TIME, true);
    // A revoked verdict is still a successful call: the result tells whether verification ran
    // through, the verdict what it found.
    ASSERT_EQ(outcome.result, JARN_SUCCESS);
    EXPECT_EQ(outcome.verdict, JARN_VERDICT_REVOKED) << "below every QE identity level";
    EXPECT_EQ(fieldAt<int64_t>(*outcome.supplemental, 16), 0);
}

TEST(SupplementalData, APpidOfFifteenBytesLeavesTheRecordZeroed)
{
    PlatformFields platform;
    platform.ppid = Bytes(15, 0x01);
    CollateralSpec spec;
    spec.platform = platform;
    // A 15-byte PPID does not decode as a PCK certificate at all, so the call fails earlier.
    const VerifyOutcome outcome = verifyCollateral(collateralUnderTrustedRoot(spec), DEFAULT_CHECK_TIME, true);
    EXPECT_NE(outcome.result, JARN_SUCCESS);
    // The record is present even though the call failed, and it is compared whole, so a single
    // leftover byte fails the test.
    EXPECT_EQ(*outcome.supplemental, (std::array<uint8_t, 120>{}));
}

} // namespace
