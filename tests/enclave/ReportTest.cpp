// Reports: made by the platform for the enclave's own identity, checked by jarnVerifyReport for
// the target they name and refused for any other, and refused target information.
#include "EnclaveTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>

namespace {

using namespace movra::zuv::testenclave;

using ReportData = std::array<std::uint8_t, JARN_REPORT_DATA_SIZE>;

// The low byte comes first, so the bytes 0x34, 0x12 read as 0x1234 whatever the host's byte order.
std::uint16_t readLittleEndian16(const std::uint8_t* bytes)
{
    return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

std::uint32_t readLittleEndian32(const std::uint8_t* bytes)
{
    // Each byte is widened to unsigned before the shift. Left as a promoted int, a top byte of
    // 0x80 or more shifted by 24 would reach the sign bit.
    return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
           (static_cast<std::uint32_t>(bytes[2]) << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
}

// Fills the data with first, first + 1 and so on, so a shifted or truncated copy in a report would
// not compare equal.
ReportData sequentialReportData(std::uint8_t first)
{
    ReportData data{};
    std::iota(data.begin(), data.end(), first);
    return data;
}

// Holds one running enclave of the default image and a target naming the alternative image. That
// target needs only the hash of the image file, so the alternative enclave does not have to be
// loaded.
class Reports : public testing::Test {
protected:
    void SetUp() override
    {
        enclave_ = loadEnclave(TEST_IMAGE);
        ASSERT_TRUE(enclave_);
        otherTarget_ = targetInfoFor(sha256OfFile(ALT_TEST_IMAGE));
    }

    // Asks the test enclave for a report; the answer of createReport, or -1 when the call failed.
    int makeReport(const TargetInfo& target, const ReportData& data, Report& report) const
    {
        // The record carries pointers to the caller's buffers, and the report is written through
        // them. The last field starts at 2, so an answer that was never written is returned as 2
        // and matches neither the 1 nor the 0 that tests expect.
        ReportRecord request{target.data(), data.data(), report.data(), 2};
        if (call(enclave_.get(), CALL_REPORT, request) != CALL_SUCCESS) {
            // Keeps a failed call apart from a call that went through but whose report was
            // refused, which returns 0.
            return -1;
        }
        return static_cast<int>(request.ok);
    }

    JarnEnclave* enclave() const { return enclave_.get(); }
    const TargetInfo& otherTarget() const { return otherTarget_; }

private:
    EnclavePtr enclave_;
    TargetInfo otherTarget_{};
};

TEST_F(Reports, AReportVerifiesForItsTargetAndForNoOther)
{
    const ReportData data = sequentialReportData(1);
    Report report{};
    ASSERT_EQ(makeReport(otherTarget(), data, report), 1);
    EXPECT_EQ(jarnVerifyReport(report.data(), otherTarget().data()), JARN_HOST_SUCCESS);

    const TargetInfo self = targetInfoFor(sha256OfFile(TEST_IMAGE));
    EXPECT_EQ(jarnVerifyReport(report.data(), self.data()), JARN_HOST_ERROR_REPORT_NOT_AUTHENTIC);
    TargetInfo nearlyTheTarget = otherTarget();
    // Flips one bit in the last byte before the reserved part, which starts at 32. The target
    // stays well formed, so the answer is a failed authenticity check and not a refused target.
    nearlyTheTarget[31] ^= 1;
    EXPECT_EQ(jarnVerifyReport(report.data(), nearlyTheTarget.data()), JARN_HOST_ERROR_REPORT_NOT_AUTHENTIC);
}

TEST_F(Reports, TheBodyIsTheEnclavesOwnIdentityWithTheReportData)
{
    const ReportData data = sequentialReportData(100);
    Report report{};
    ASSERT_EQ(makeReport(otherTarget(), data, report), 1);
    const std::uint8_t* body = report.data();

    const Digest measured = sha256OfFile(TEST_IMAGE);
    EXPECT_TRUE(std::all_of(body, body + 16, [](std::uint8_t b) { return b == 0; })) << "cpuSvn";
    EXPECT_EQ(readLittleEndian32(body + 16), 0u) << "miscSelect";
    // 0x05 is bit 0 plus bit 2. Bit 1, the debug flag, has to be clear, so the whole byte is
    // compared and not just the expected bits.
    EXPECT_EQ(body[48], 0x05) << "attributes: initialised, 64-bit, not debug";
    EXPECT_EQ(body[56], 0x03) << "attributes: extended features";
    EXPECT_TRUE(std::equal(measured.begin(), measured.end(), body + 64)) << "mrEnclave";
    const Digest signer = fromHex(ZUV_TEST_DEFAULT_MRSIGNER_HEX);
    EXPECT_TRUE(std::equal(signer.begin(), signer.end(), body + 128)) << "mrSigner";
    EXPECT_EQ(readLittleEndian16(body + 256), ZUV_TEST_DEFAULT_ISV_PROD_ID);
    EXPECT_EQ(readLittleEndian16(body + 258), ZUV_TEST_DEFAULT_ISV_SVN);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), body + 320)) << "reportData";
    // Pairs of start and size that fill the gaps between the fields checked above: 20 to 47, 96 to
    // 127, 160 to 255 and 260 to 319. A field that moved or grew would leave nonzero bytes in one
    // of them.
    for (const auto& [start, size] : {std::pair{20, 28}, {96, 32}, {160, 96}, {260, 60}}) {
        EXPECT_TRUE(std::all_of(body + start, body + start + size, [](std::uint8_t b) { return b == 0; }))
            << "reserved bytes at " << start;
    }
}

TEST_F(Reports, AnImageBuiltWithAnotherIdentityReportsThatIdentity)
{
    const EnclavePtr alt = loadEnclave(ALT_TEST_IMAGE);
    ASSERT_TRUE(alt);
    const ReportData data{};
    Report report{};
    const TargetInfo target = targetInfoFor(sha256OfFile(TEST_IMAGE));
    // Built by hand because makeReport is tied to the fixture's default enclave. The roles are
    // swapped here: the alternative image reports and the default image is the target.
    ReportRecord request{target.data(), data.data(), report.data(), 2};
    ASSERT_EQ(call(alt.get(), CALL_REPORT, request), CALL_SUCCESS);
    ASSERT_EQ(request.ok, 1u);
    EXPECT_EQ(jarnVerifyReport(report.data(), target.data()), JARN_HOST_SUCCESS);

    const Digest measured = sha256OfFile(ALT_TEST_IMAGE);
    const Digest signer = fromHex(ZUV_TEST_ALT_MRSIGNER_HEX);
    EXPECT_TRUE(std::equal(measured.begin(), measured.end(), report.data() + 64));
    EXPECT_TRUE(std::equal(signer.begin(), signer.end(), report.data() + 128));
    EXPECT_EQ(readLittleEndian16(report.data() + 256), ZUV_TEST_ALT_ISV_PROD_ID);
    EXPECT_EQ(readLittleEndian16(report.data() + 258), ZUV_TEST_ALT_ISV_SVN);
}

TEST_F(Reports, AnyChangedByteMakesTheReportFail)
{
    Report report{};
    ASSERT_EQ(makeReport(otherTarget(), sequentialReportData(7), report), 1);
    // A byte of every part: body fields, reserved bytes, key ID, MAC.
    for (std::size_t offset : {0u, 16u, 30u, 64u, 128u, 256u, 258u, 320u, 383u, 384u, 415u, 416u, 431u}) {
        // Each round starts from the intact report, so exactly one bit differs and a failure can
        // be traced to that offset.
        Report changed = report;
        changed[offset] ^= 0x80;
        EXPECT_EQ(jarnVerifyReport(changed.data(), otherTarget().data()), JARN_HOST_ERROR_REPORT_NOT_AUTHENTIC)
            << "byte " << offset;
    }
    // The untouched report still verifies after the loop, so the refusals came from the changed
    // bytes and not from a state that changed between calls.
    EXPECT_EQ(jarnVerifyReport(report.data(), otherTarget().data()), JARN_HOST_SUCCESS);
}

TEST_F(Reports, TwoReportsOfTheSameDataHaveDifferentKeyIds)
{
    const ReportData data = sequentialReportData(3);
    Report first{};
    Report second{};
    ASSERT_EQ(makeReport(otherTarget(), data, first), 1);
    ASSERT_EQ(makeReport(otherTarget(), data, second), 1);
    // The body depends only on the enclave's identity and the data, so it must repeat exactly.
    // What follows it is compared as one block, where a single differing byte is enough.
    EXPECT_TRUE(std::equal(first.begin(), first.begin() + JARN_REPORT_BODY_SIZE, second.begin()));
    EXPECT_FALSE(
        std::equal(first.begin() + JARN_REPORT_BODY_SIZE, first.end(), second.begin() + JARN_REPORT_BODY_SIZE));
    EXPECT_EQ(jarnVerifyReport(second.data(), otherTarget().data()), JARN_HOST_SUCCESS);
}

struct ReservedByte {
    const char* name;
    std::size_t offset;
};

// Both ends of the reserved range and a byte between them, so a check that stops short or starts
// late is noticed.
const ReservedByte RESERVED_BYTES[] = {{"First", 32}, {"Middle", 200}, {"Last", 511}};

// Takes the parameter through WithParamInterface because Reports already derives from
// testing::Test. TestWithParam would bring in that base a second time.
class ReservedTargetInfo : public Reports, public testing::WithParamInterface<ReservedByte> {};

TEST_P(ReservedTargetInfo, IsRefusedByCreateAndByVerify)
{
    TargetInfo target = otherTarget();
    target[GetParam().offset] = 1;
    Report report{};
    // The filler is nonzero so that even a buffer cleared on refusal would be seen as a write.
    report.fill(0xEE);
    // Expects 0 and not -1: the call into the enclave succeeds, and it is the creation of the
    // report that says no.
    EXPECT_EQ(makeReport(target, ReportData{}, report), 0);
    EXPECT_TRUE(std::all_of(report.begin(), report.end(), [](std::uint8_t b) { return b == 0xEE; }))
        << "a refused report leaves the buffer alone";

    Report good{};
    // A genuine report for the clean target is used, so only the reserved byte in the target can
    // be the cause of the refusal. It gets its own error code, distinct from a report that fails
    // to verify.
    ASSERT_EQ(makeReport(otherTarget(), ReportData{}, good), 1);
    EXPECT_EQ(jarnVerifyReport(good.data(), target.data()), JARN_HOST_ERROR_TARGET_INFO_REFUSED);
}

INSTANTIATE_TEST_SUITE_P(Bytes, ReservedTargetInfo, testing::ValuesIn(RESERVED_BYTES),
                         [](const testing::TestParamInfo<ReservedByte>& row) { return row.param.name; });

TEST_F(Reports, SelfTargetInfoNamesTheEnclavesOwnMeasurement)
{
    SelfTargetRecord self{};
    ASSERT_EQ(call(enclave(), CALL_SELF_TARGET, self), CALL_SUCCESS);
    ASSERT_EQ(self.ok, 1u);
    TargetInfo target{};
    std::memcpy(target.data(), self.targetInfo, target.size());
    // Compares the whole structure, so stray bytes outside the measurement would fail too.
    EXPECT_EQ(target, targetInfoFor(sha256OfFile(TEST_IMAGE)));

    Report report{};
    // Uses the enclave's own answer as the target, which shows that it is accepted both for
    // creating a report and for verifying it.
    ASSERT_EQ(makeReport(target, sequentialReportData(9), report), 1);
    EXPECT_EQ(jarnVerifyReport(report.data(), target.data()), JARN_HOST_SUCCESS);
}

TEST(VerifyReport, RefusesNullArguments)
{
    const Report report{};
    const TargetInfo target{};
    EXPECT_EQ(jarnVerifyReport(nullptr, target.data()), JARN_HOST_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(jarnVerifyReport(report.data(), nullptr), JARN_HOST_ERROR_INVALID_ARGUMENT);
    // The same zeroed buffers without a null get as far as the authenticity check, so the two
    // refusals above were caused by the null pointers.
    EXPECT_EQ(jarnVerifyReport(report.data(), target.data()), JARN_HOST_ERROR_REPORT_NOT_AUTHENTIC);
}

} // namespace
