// The cache of a store's units answers what the store holds on disk at each lookup: a unit replaced
// by a writer is used by the next lookup, never torn, and an unchanged one is not read again.
#include "appraisal/collateral/CollateralCache.h"
#include "StoreTestSupport.h"
#include "appraisal/collateral/UnitFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace movra::zuv::collateraltest {
namespace {

using verifytest::ScratchFolder;

// A unit whose every file carries the unit's folder name and the generation.
store::Unit taggedUnit(const store::UnitId& id, int generation)
{
    store::Unit unit{id, {}};
    for (const store::UnitFile& file : store::unitFiles(id.kind)) {
        unit.texts.push_back(store::unitName(id) + "/" + std::string(file.name) + " generation " +
                             std::to_string(generation) + "\n");
    }
    return unit;
}

const std::vector<store::UnitId> UNITS = store::unitsForPlatform(defaultFmspc(), store::CaType::Platform);

void writeAll(const std::filesystem::path& folder, int generation)
{
    for (const store::UnitId& id : UNITS) {
        ASSERT_TRUE(store::writeUnit(folder, taggedUnit(id, generation)).ok());
    }
}

void expectSameAsTheStore(store::CollateralCache& cache, const std::string& when)
{
    const auto cached = cache.collateralFor(defaultFmspc(), store::CaType::Platform);
    const auto direct = store::CollateralStore(cache.folder()).collateralFor(defaultFmspc(), store::CaType::Platform);
    ASSERT_TRUE(cached.ok()) << when << ": " << cached.error().message;
    ASSERT_TRUE(direct.ok()) << when << ": " << direct.error().message;
    const auto cachedItems = host::collateralItems(cached.value());
    const auto directItems = host::collateralItems(direct.value());
    for (size_t i = 0; i < cachedItems.size(); ++i) {
        EXPECT_EQ(*cachedItems[i], *directItems[i]) << when << ": " << host::COLLATERAL_FILE_NAMES[i];
    }
}

struct Replacement {
    const char* name;
    size_t unit; // index into UNITS
    int times;   // replaced this many times, each followed by a lookup
};

class CollateralCacheReplacement : public testing::TestWithParam<Replacement> {};

TEST_P(CollateralCacheReplacement, TheNextLookupUsesTheReplacedUnit)
{
    const ScratchFolder scratch;
    writeAll(scratch.path(), 0);
    store::CollateralCache cache(scratch.path());
    expectSameAsTheStore(cache, "before any replacement");
    for (int generation = 1; generation <= GetParam().times; ++generation) {
        ASSERT_TRUE(store::writeUnit(scratch.path(), taggedUnit(UNITS[GetParam().unit], generation)).ok());
        expectSameAsTheStore(cache, "after replacement " + std::to_string(generation));
    }
    // Exactly the replaced unit was read again each time.
    EXPECT_EQ(cache.unitsRead(), UNITS.size() + static_cast<size_t>(GetParam().times));
}

// Many replacements in a row, as a refresh timer makes them over a long run.
INSTANTIATE_TEST_SUITE_P(Units, CollateralCacheReplacement,
                         testing::Values(Replacement{"RootCaCrl", 0, 1}, Replacement{"QeIdentity", 1, 1},
                                         Replacement{"PckCrl", 2, 1}, Replacement{"TcbInfo", 3, 1},
                                         Replacement{"TcbInfoManyTimes", 3, 200}),
                         [](const testing::TestParamInfo<Replacement>& row) { return row.param.name; });

TEST(CollateralCache, AnUnchangedStoreIsNotReadAgain)
{
    const ScratchFolder scratch;
    writeAll(scratch.path(), 0);
    store::CollateralCache cache(scratch.path());
    for (int lookup = 0; lookup < 10; ++lookup) {
        expectSameAsTheStore(cache, "lookup " + std::to_string(lookup));
    }
    EXPECT_EQ(cache.unitsRead(), UNITS.size());
}

TEST(CollateralCache, AUnitRemovedAfterItWasKeptIsMissingWithTheStoresMessage)
{
    const ScratchFolder scratch;
    writeAll(scratch.path(), 0);
    store::CollateralCache cache(scratch.path());
    expectSameAsTheStore(cache, "with every unit");
    std::filesystem::remove_all(scratch.path() / store::unitFolder(UNITS[3]));
    const auto cached = cache.collateralFor(defaultFmspc(), store::CaType::Platform);
    const auto direct = store::CollateralStore(scratch.path()).collateralFor(defaultFmspc(), store::CaType::Platform);
    ASSERT_FALSE(cached.ok());
    ASSERT_FALSE(direct.ok());
    EXPECT_EQ(cached.error().kind, store::StoreFailure::UnitMissing);
    EXPECT_EQ(cached.error().message, direct.error().message);
}

TEST(CollateralCache, ReadersSeeOneWholeUnitWhileAWriterReplacesIt)
{
    const ScratchFolder scratch;
    writeAll(scratch.path(), 0);
    store::CollateralCache cache(scratch.path());
    std::atomic<bool> writing{true};
    std::thread writer([&] {
        for (int generation = 1; generation <= 200; ++generation) {
            ASSERT_TRUE(store::writeUnit(scratch.path(), taggedUnit(UNITS[3], generation)).ok());
        }
        writing = false;
    });
    auto reader = [&] {
        int lastSeen = 0;
        while (writing) {
            const auto read = cache.collateralFor(defaultFmspc(), store::CaType::Platform);
            ASSERT_TRUE(read.ok()) << read.error().message;
            const std::string& document = read.value().tcbInfo;
            const int generation = std::atoi(document.c_str() + document.rfind(' ') + 1);
            ASSERT_EQ(read.value().tcbInfoIssuerChain, taggedUnit(UNITS[3], generation).texts[1])
                << "a unit torn or mixed from two writes";
            ASSERT_GE(generation, lastSeen) << "an older unit after a newer one";
            lastSeen = generation;
        }
    };
    std::thread first(reader);
    std::thread second(reader);
    writer.join();
    first.join();
    second.join();
    expectSameAsTheStore(cache, "after the writer");
}

} // namespace
} // namespace movra::zuv::collateraltest
