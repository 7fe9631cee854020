// The runtime's start and stop as the loader drives them, on an image loaded directly: what start
// checks in the record and the region, what g_checked_by_emmt shows, and that calls need a running
// runtime.
#include "EnclaveTestSupport.h"

#include "runtime/RuntimeAbi.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <functional>

namespace {

using namespace movra::zuv::testenclave;

using Entry = std::uint32_t (*)(std::uint32_t, void*);

// Stands in for the host's side of outside calls. The start needs a services table, and these
// stubs answer failure to whatever the runtime might ask of them.
std::uint32_t refuseOutsideCall(void*, std::uint32_t, void*)
{
    return ZUV_HOST_SERVICE_FAILURE;
}

std::uint32_t refuseReport(void*, const std::uint8_t*, const std::uint8_t*, std::uint8_t*)
{
    return ZUV_HOST_SERVICE_FAILURE;
}

// The test image loaded straight from its file (a load of its own, unloaded after the test), with a
// region and a services table for it.
class RuntimeStart : public testing::Test {
protected:
    static constexpr std::size_t REGION_SIZE = 1 << 20;

    // A fatal failure here skips the test body but not TearDown, so each member keeps an empty
    // value until its step has succeeded.
    void SetUp() override
    {
        // RTLD_LOCAL keeps the image's symbols out of the lookup for other libraries, so entry and
        // checked are fetched from this handle.
        handle_ = dlopen(TEST_IMAGE, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle_, nullptr) << dlerror();
        entry = reinterpret_cast<Entry>(dlsym(handle_, "enclave_entry"));
        checked = static_cast<const std::uint32_t*>(dlsym(handle_, "g_checked_by_emmt"));
        ASSERT_NE(entry, nullptr);
        ASSERT_NE(checked, nullptr);
        region_ =
            mmap(nullptr, REGION_SIZE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        ASSERT_NE(region_, MAP_FAILED);
    }

    void TearDown() override
    {
        if (entry != nullptr) {
            // Has to come first, while the image's code and the region are still mapped. It is
            // also sent after a refused start or an earlier stop, and the result is ignored.
            entry(ZUV_RUNTIME_CALL_FINALIZE, nullptr);
        }
        if (region_ != MAP_FAILED) {
            munmap(region_, REGION_SIZE);
        }
        if (handle_ != nullptr) {
            // A stopped runtime refuses to start again, so each test depends on this unload to
            // give the next one fresh static data.
            dlclose(handle_);
        }
    }

    // A valid start record for the test region.
    ZuvRuntimeInitRecord validRecord() const
    {
        ZuvRuntimeInitRecord init{};
        init.abiVersion = ZUV_RUNTIME_ABI_VERSION;
        init.recordSize = sizeof init;
        init.regionBase = reinterpret_cast<std::uintptr_t>(region_);
        init.regionSize = REGION_SIZE;
        // Points into the fixture, so the record must not be used after the test object is gone.
        init.services = &services;
        return init;
    }

    Entry entry = nullptr;
    const std::uint32_t* checked = nullptr;
    ZuvRuntimeHostServices services{nullptr, &refuseOutsideCall, &refuseReport};

private:
    void* handle_ = nullptr;
    // mmap reports failure with MAP_FAILED and not with null, so this is the value that means
    // nothing to unmap.
    void* region_ = MAP_FAILED;
};

// Walks one runtime through its whole life, since the order of the calls is what is being checked:
// ping is refused before the start, answered while running and refused after the stop.
TEST_F(RuntimeStart, StartChecksTheMemoryAndDeclaresTheIdentity)
{
    EXPECT_EQ(*checked, 0u);
    PingRecord ping{1, 0, 0, 0};
    EXPECT_EQ(entry(CALL_PING, &ping), CALL_ERROR_UNEXPECTED) << "no call before start";

    ZuvRuntimeInitRecord init = validRecord();
    ASSERT_EQ(entry(ZUV_RUNTIME_CALL_INIT, &init), CALL_SUCCESS);
    EXPECT_EQ(*checked, 1u);
    // The record works in both directions: the start fills in the identity that the image
    // declares.
    EXPECT_EQ(init.identity.isvProdId, ZUV_TEST_DEFAULT_ISV_PROD_ID);
    EXPECT_EQ(init.identity.isvSvn, ZUV_TEST_DEFAULT_ISV_SVN);
    const Digest signer = fromHex(ZUV_TEST_DEFAULT_MRSIGNER_HEX);
    EXPECT_TRUE(std::equal(signer.begin(), signer.end(), init.identity.mrSigner));
    EXPECT_EQ(entry(CALL_PING, &ping), CALL_SUCCESS);

    // A fresh valid record, so the refusal can only come from the runtime's state. Hence the error
    // is CALL_ERROR_UNEXPECTED and not the one for a bad parameter.
    ZuvRuntimeInitRecord again = validRecord();
    EXPECT_EQ(entry(ZUV_RUNTIME_CALL_INIT, &again), CALL_ERROR_UNEXPECTED) << "started once only";

    EXPECT_EQ(entry(ZUV_RUNTIME_CALL_FINALIZE, nullptr), CALL_SUCCESS);
    EXPECT_EQ(*checked, 0u);
    EXPECT_EQ(entry(CALL_PING, &ping), CALL_ERROR_UNEXPECTED) << "no call after stop";
    EXPECT_EQ(entry(ZUV_RUNTIME_CALL_INIT, &again), CALL_ERROR_UNEXPECTED) << "no second start after stop";
}

struct RefusedStart {
    const char* name;
    // Receives a record that is valid and damages it in one respect. The image's load address is
    // known only at run time, so it is passed in for the row that needs it.
    std::function<void(ZuvRuntimeInitRecord&, const void* imageBase)> spoil;
};

// The values avoid tripping a neighbouring rule. 4096 is a whole number of pages and just too
// small, and UINT64_MAX - 4095 is page aligned, so that the 1 MiB size is what carries the region
// past the top.
const RefusedStart REFUSED_STARTS[] = {
    {"OtherAbiVersion", [](ZuvRuntimeInitRecord& init, const void*) { init.abiVersion += 1; }},
    {"ShorterRecord", [](ZuvRuntimeInitRecord& init, const void*) { init.recordSize -= 8; }},
    {"NoServices", [](ZuvRuntimeInitRecord& init, const void*) { init.services = nullptr; }},
    {"NoRegion", [](ZuvRuntimeInitRecord& init, const void*) { init.regionBase = 0; }},
    {"RegionNotPageAligned", [](ZuvRuntimeInitRecord& init, const void*) { init.regionBase += 16; }},
    {"RegionSizeNotPages", [](ZuvRuntimeInitRecord& init, const void*) { init.regionSize -= 16; }},
    {"RegionTooSmall", [](ZuvRuntimeInitRecord& init, const void*) { init.regionSize = 4096; }},
    {"RegionWrapsTheAddressSpace",
     [](ZuvRuntimeInitRecord& init, const void*) { init.regionBase = UINT64_MAX - 4095; }},
    {"RegionOverTheImageItself",
     [](ZuvRuntimeInitRecord& init, const void* imageBase) {
         // The load address is page aligned and 64 KiB is 16 whole pages, so the alignment rules
         // are met and the overlap with the image remains.
         init.regionBase = reinterpret_cast<std::uintptr_t>(imageBase);
         init.regionSize = 64 * 1024;
     }},
};

class RuntimeStartRefuses : public RuntimeStart, public testing::WithParamInterface<RefusedStart> {};

TEST_P(RuntimeStartRefuses, ABadRecordOrRegionAndLeavesTheCheckAtZero)
{
    Dl_info image{};
    // dladdr returns 0 on failure, unlike most C calls. It finds the image that contains the entry
    // function, and dli_fbase is where that image was loaded.
    ASSERT_NE(dladdr(reinterpret_cast<void*>(entry), &image), 0);
    ZuvRuntimeInitRecord init = validRecord();
    GetParam().spoil(init, image.dli_fbase);
    EXPECT_EQ(entry(ZUV_RUNTIME_CALL_INIT, &init), CALL_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(*checked, 0u);

    // A refused start leaves the runtime able to start properly.
    ZuvRuntimeInitRecord good = validRecord();
    // Unlike a stop, a refusal does not use up the single start, so the same load accepts a valid
    // record afterwards.
    EXPECT_EQ(entry(ZUV_RUNTIME_CALL_INIT, &good), CALL_SUCCESS);
    EXPECT_EQ(*checked, 1u);
}

INSTANTIATE_TEST_SUITE_P(Records, RuntimeStartRefuses, testing::ValuesIn(REFUSED_STARTS),
                         [](const testing::TestParamInfo<RefusedStart>& row) { return row.param.name; });

TEST_F(RuntimeStart, ANullRecordIsRefused)
{
    // Refused as a bad parameter, the same answer as for a damaged record, and the check variable
    // stays at 0.
    EXPECT_EQ(entry(ZUV_RUNTIME_CALL_INIT, nullptr), CALL_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(*checked, 0u);
}

} // namespace
