// Loading and unloading images: what jarnEnclaveCreate accepts, what it refuses and that it leaves
// nothing behind; several enclaves at once; the image's own symbols.
#include "EnclaveTestSupport.h"

#include "runtime/RuntimeAbi.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using namespace movra::zuv::testenclave;

// A file in a fresh temporary directory, removed with the directory.
class TemporaryFile {
public:
    // Also puts a file named "empty" next to the one with the contents, for the row that loads an
    // empty file.
    explicit TemporaryFile(const std::string& contents)
    {
        // mkdtemp replaces the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/zuv-enclave-test-XXXXXX";
        directory_ = mkdtemp(pattern);
        path_ = directory_ + "/file";
        // The unnamed stream is destroyed at the end of the statement, which flushes and closes
        // the file before a test opens it.
        std::ofstream(path_, std::ios::binary) << contents;
        std::ofstream(directory_ + "/empty", std::ios::binary).flush();
    }
    ~TemporaryFile() { std::filesystem::remove_all(directory_); }
    // A copy would remove the directory while the first object still names it.
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    const std::string& path() const { return path_; }
    const std::string& directory() const { return directory_; }

private:
    std::string directory_;
    std::string path_;
};

TEST(EnclaveCreate, LoadsTheTestImageAndStartsItsRuntime)
{
    const EnclavePtr enclave = loadEnclave();
    ASSERT_TRUE(enclave);
    PingRecord ping{41, 0, 0, 0};
    ASSERT_EQ(call(enclave.get(), CALL_PING, ping), CALL_SUCCESS);
    // 41 * 3 + 1 = 124.
    EXPECT_EQ(ping.answer, 124u);
    // The record lies on the host's stack, so the two flags must give opposite answers.
    EXPECT_EQ(ping.recordOutsideEnclave, 1u);
    EXPECT_EQ(ping.recordInsideEnclave, 0u);
}

TEST(EnclaveCreate, ReservesARegionOfTheBuildTimeSize)
{
    const EnclavePtr enclave = loadEnclave();
    ASSERT_TRUE(enclave);
    const Region region = regionOf(enclave.get());
    EXPECT_NE(region.base, 0u);
    EXPECT_EQ(region.size, ZUV_TEST_REGION_SIZE);
    // The size is checked from both sides: the range the host reports above and the counter the
    // runtime keeps inside the enclave.
    EXPECT_EQ(memoryCounters(enclave.get()).regionSize, ZUV_TEST_REGION_SIZE);
}

struct RefusedImage {
    const char* name;
    // A function rather than a string, because the scratch directory does not exist until the test
    // runs, long after the table is built.
    std::string (*path)(const TemporaryFile& scratch);
    int expected;
};

// The first four rows fail before the contents matter: no file, a directory, no bytes, and a
// device whose bytes never end. The last two can be read but are refused for what they hold, one
// as plain text and one as a real module without the enclave entry.
const RefusedImage REFUSED_IMAGES[] = {
    {"MissingFile", [](const TemporaryFile& scratch) { return scratch.directory() + "/missing.so"; },
     JARN_HOST_ERROR_IMAGE_UNREADABLE},
    {"Directory", [](const TemporaryFile& scratch) { return scratch.directory(); }, JARN_HOST_ERROR_IMAGE_UNREADABLE},
    {"EmptyFile", [](const TemporaryFile& scratch) { return scratch.directory() + "/empty"; },
     JARN_HOST_ERROR_IMAGE_UNREADABLE},
    {"DeviceFile", [](const TemporaryFile&) { return std::string("/dev/zero"); }, JARN_HOST_ERROR_IMAGE_UNREADABLE},
    {"TextFile", [](const TemporaryFile& scratch) { return scratch.path(); }, JARN_HOST_ERROR_NOT_AN_IMAGE},
    {"ModuleWithoutEnclaveEntry", [](const TemporaryFile&) { return std::string(NOT_AN_IMAGE); },
     JARN_HOST_ERROR_NOT_AN_IMAGE},
};

class EnclaveCreateRefuses : public testing::TestWithParam<RefusedImage> {};

TEST_P(EnclaveCreateRefuses, WithItsErrorAndLeavesNothingBehind)
{
    const TemporaryFile scratch("this is not a shared object\n");
    const std::string path = GetParam().path(scratch);
    // Taken once the scratch files are written and closed, so that any difference afterwards comes
    // from jarnEnclaveCreate.
    const std::size_t descriptorsBefore = openFileDescriptors();

    static int sentinel = 0;
    // Starting from null would let the check below pass even if the pointer were never written.
    JarnEnclave* enclave = reinterpret_cast<JarnEnclave*>(&sentinel); // must be overwritten with null
    EXPECT_EQ(jarnEnclaveCreate(path.c_str(), &enclave), GetParam().expected);
    EXPECT_EQ(enclave, nullptr);

    // Both counts include the descriptor opened for the counting itself, so it cancels out.
    EXPECT_EQ(openFileDescriptors(), descriptorsBefore);
    // Zero is the right number only while no other enclave is alive in the process, so tests must
    // release theirs before they end.
    EXPECT_EQ(imageCopyMappings(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Images, EnclaveCreateRefuses, testing::ValuesIn(REFUSED_IMAGES),
                         [](const testing::TestParamInfo<RefusedImage>& row) { return row.param.name; });

TEST(EnclaveCreate, RefusesNullArguments)
{
    JarnEnclave* enclave = nullptr;
    EXPECT_EQ(jarnEnclaveCreate(nullptr, &enclave), JARN_HOST_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(enclave, nullptr);
    // With no place to store the enclave, the call must refuse rather than load one that nobody
    // could destroy.
    EXPECT_EQ(jarnEnclaveCreate(TEST_IMAGE, nullptr), JARN_HOST_ERROR_INVALID_ARGUMENT);
}

TEST(EnclaveDestroy, UnloadsTheImageCopyAndClosesItsFile)
{
    const std::size_t descriptorsBefore = openFileDescriptors();
    {
        // The inner scope destroys the enclave before the counts are taken again.
        const EnclavePtr enclave = loadEnclave();
        ASSERT_TRUE(enclave);
        EXPECT_GT(imageCopyMappings(), 0u);
        // A loaded enclave keeps one descriptor open, that of its image copy.
        EXPECT_EQ(openFileDescriptors(), descriptorsBefore + 1);
    }
    EXPECT_EQ(imageCopyMappings(), 0u);
    EXPECT_EQ(openFileDescriptors(), descriptorsBefore);
    jarnEnclaveDestroy(nullptr); // ignored
}

TEST(EnclaveCreate, SeveralEnclavesOfOneImageHaveTheirOwnRegionsAndState)
{
    EnclavePtr enclaves[3] = {loadEnclave(), loadEnclave(), loadEnclave()};
    Region regions[3];
    for (std::size_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(enclaves[i]);
        regions[i] = regionOf(enclaves[i].get());
    }
    for (std::size_t i = 0; i < 3; ++i) {
        // Starting at i + 1 compares each pair once: 0 with 1, 0 with 2, and 1 with 2.
        for (std::size_t j = i + 1; j < 3; ++j) {
            // The end of a region is exclusive, so neighbours may touch: base 0x1000 with size
            // 0x1000 does not overlap base 0x2000.
            EXPECT_TRUE(regions[i].base + regions[i].size <= regions[j].base ||
                        regions[j].base + regions[j].size <= regions[i].base)
                << "regions " << i << " and " << j << " overlap";
        }
    }
    // Each copy counts its own calls.
    CounterRecord counter{};
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(call(enclaves[0].get(), CALL_COUNTER, counter), CALL_SUCCESS);
    }
    EXPECT_EQ(counter.count, 3u);
    // The three calls into the first enclave must not show here. The record still holds 3, so a 1
    // also proves that the entry wrote it.
    ASSERT_EQ(call(enclaves[1].get(), CALL_COUNTER, counter), CALL_SUCCESS);
    EXPECT_EQ(counter.count, 1u);

    // Memory of one enclave is outside the others.
    AllocationRecord allocation{64, 0, 0, 0};
    ASSERT_EQ(call(enclaves[2].get(), CALL_ALLOCATE, allocation), CALL_SUCCESS);
    // Asks the first enclave about an address that is valid heap memory of the third.
    RegionQueryRecord query{allocation.pointer, 64, 0, 0};
    ASSERT_EQ(call(enclaves[0].get(), CALL_REGION_QUERY, query), CALL_SUCCESS);
    EXPECT_EQ(query.within, 0u);
    EXPECT_EQ(query.outside, 1u);
    ASSERT_EQ(call(enclaves[2].get(), CALL_FREE, allocation), CALL_SUCCESS);
}

TEST(EnclaveCreate, TwoDifferentImagesLoadSideBySide)
{
    const EnclavePtr first = loadEnclave(TEST_IMAGE);
    const EnclavePtr second = loadEnclave(ALT_TEST_IMAGE);
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    SelfTargetRecord firstTarget{};
    SelfTargetRecord secondTarget{};
    ASSERT_EQ(call(first.get(), CALL_SELF_TARGET, firstTarget), CALL_SUCCESS);
    ASSERT_EQ(call(second.get(), CALL_SELF_TARGET, secondTarget), CALL_SUCCESS);
    // Compares the first 32 bytes, the part where targetInfoFor places the measurement. The two
    // images have different identities, so it must differ.
    EXPECT_NE(std::memcmp(firstTarget.targetInfo, secondTarget.targetInfo, 32), 0);
}

// The test program links a library that exports zuvTestProbeValue too; the image, linked with
// -Bsymbolic, still calls its own.
TEST(EnclaveImage, ItsOwnCallsBindToItsOwnCode)
{
    // Checks that the host really has its own version with its own value. Without that, the
    // image's answer below would prove nothing about which function was called.
    ASSERT_EQ(zuvTestProbeValue(), HOST_PROBE_VALUE);
    const EnclavePtr enclave = loadEnclave();
    ASSERT_TRUE(enclave);
    ProbeRecord probe{};
    ASSERT_EQ(call(enclave.get(), CALL_PROBE, probe), CALL_SUCCESS);
    EXPECT_EQ(probe.value, IMAGE_PROBE_VALUE);
}

TEST(EnclaveCall, TheLoaderOnlyIndicesAreRefusedToCallers)
{
    const EnclavePtr enclave = loadEnclave();
    ASSERT_TRUE(enclave);
    // A real record in host memory, so that the refusal of the init index cannot be put down to a
    // null pointer.
    ZuvRuntimeInitRecord init{};
    EXPECT_EQ(jarnEnclaveCall(enclave.get(), ZUV_RUNTIME_CALL_INIT, &init), CALL_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(jarnEnclaveCall(enclave.get(), ZUV_RUNTIME_CALL_FINALIZE, nullptr), CALL_ERROR_INVALID_PARAMETER);
    PingRecord ping{1, 0, 0, 0};
    // Had the finalize index got through, the runtime would have been shut down under this call.
    EXPECT_EQ(call(enclave.get(), CALL_PING, ping), CALL_SUCCESS); // still running
}

TEST(EnclaveMemoryRange, RefusesNullArguments)
{
    const EnclavePtr enclave = loadEnclave();
    ASSERT_TRUE(enclave);
    std::uintptr_t base = 0;
    std::size_t size = 0;
    // One argument is null at a time, so each check is tested alone.
    EXPECT_EQ(jarnEnclaveMemoryRange(nullptr, &base, &size), JARN_HOST_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(jarnEnclaveMemoryRange(enclave.get(), nullptr, &size), JARN_HOST_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(jarnEnclaveMemoryRange(enclave.get(), &base, nullptr), JARN_HOST_ERROR_INVALID_ARGUMENT);
}

} // namespace
