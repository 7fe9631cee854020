// The cache of a store's units answers what the store holds on disk at each lookup: a unit replaced
// by a writer is used by the next lookup, never torn, and an unchanged one is not read again.
#include "appraisal/collateral/CollateralCache.h"
#include "StoreTestSupport.h"
#include "appraisal/collateral/UnitFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>

namespace movra::zuv::collateraltest {
namespace {

using verifytest::ScratchFolder;

// A unit whose every file carries the unit's folder name and the generation.
store::Unit taggedUnit(const store::UnitId& id, int generation)
{
    // The texts are added in the order unitFiles() gives for the kind, and other tests index them
    // by that order: for the TCB information unit texts[0] is the document and texts[1] its issuer
    // chain.
    store::Unit unit{id, {}};
    for (const store::UnitFile& file : store::unitFiles(id.kind)) {
        // Each file of a unit gets a text of its own, so a mix-up of files, units or generations
        // shows as a difference. The generation must stay the last word: the concurrent reader
        // test parses it from behind the last space.
        unit.texts.push_back(store::unitName(id) + "/" + std::string(file.name) + " generation " +
                             std::to_string(generation) + "\n");
    }
    return unit;
}

// The order matters, as the tests below pick units by index: 0 is the root CA CRL, 1 the QE
// identity, 2 the PCK CRL and 3 the TCB information.
const std::vector<store::UnitId> UNITS = store::unitsForPlatform(defaultFmspc(), store::CaType::Platform);

// Returns void because ASSERT_TRUE needs it; a failed write ends this helper, not the test that
// called it. The units go in through writeUnit(), which takes these plain texts without verifying
// them as collateral.
void writeAll(const std::filesystem::path& folder, int generation)
{
    for (const store::UnitId& id : UNITS) {
        ASSERT_TRUE(store::writeUnit(folder, taggedUnit(id, generation)).ok());
    }
}

// Looks the same platform up through the long-lived cache and through a store object made for this
// call, then compares the texts one by one. The store's answer is the reference, so callers need
// not say which generation they expect.
void expectSameAsTheStore(store::CollateralCache& cache, const std::string& when)
{
    const auto cached = cache.collateralFor(defaultFmspc(), store::CaType::Platform);
    const auto direct = store::CollateralStore(cache.folder()).collateralFor(defaultFmspc(), store::CaType::Platform);
    ASSERT_TRUE(cached.ok()) << when << ": " << cached.error().message;
    ASSERT_TRUE(direct.ok()) << when << ": " << direct.error().message;
    // The items are read through pointers, so both results are named variables that outlive the
    // loop.
    const auto cachedItems = host::collateralItems(cached.value());
    const auto directItems = host::collateralItems(direct.value());
    for (size_t i = 0; i < cachedItems.size(); ++i) {
        EXPECT_EQ(*cachedItems[i], *directItems[i]) << when << ": " << host::COLLATERAL_FILE_NAMES[i];
    }
}

// One row of the replacement test; the name becomes the last part of the test's name, so it must
// be unique and hold no spaces.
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
    // One cache object serves all the lookups of the test. The lookup before any replacement fills
    // it, so that each later one could answer with a stale unit if the cache failed to notice the
    // change.
    store::CollateralCache cache(scratch.path());
    expectSameAsTheStore(cache, "before any replacement");
    // Generations start at 1 because writeAll() used 0; every replacement therefore changes the
    // texts.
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
    // Ten lookups leave the count at four, the reads of the first one.
    EXPECT_EQ(cache.unitsRead(), UNITS.size());
}

TEST(CollateralCache, AUnitRemovedAfterItWasKeptIsMissingWithTheStoresMessage)
{
    const ScratchFolder scratch;
    writeAll(scratch.path(), 0);
    store::CollateralCache cache(scratch.path());
    // This lookup makes the cache keep the TCB information, so the removal below is tried against
    // a kept unit and not one that was never read.
    expectSameAsTheStore(cache, "with every unit");
    std::filesystem::remove_all(scratch.path() / store::unitFolder(UNITS[3]));
    const auto cached = cache.collateralFor(defaultFmspc(), store::CaType::Platform);
    const auto direct = store::CollateralStore(scratch.path()).collateralFor(defaultFmspc(), store::CaType::Platform);
    ASSERT_FALSE(cached.ok());
    ASSERT_FALSE(direct.ok());
    EXPECT_EQ(cached.error().kind, store::StoreFailure::UnitMissing);
    // Compared with the store's own message instead of a fixed text, so the two stay alike when
    // the wording changes.
    EXPECT_EQ(cached.error().message, direct.error().message);
}

// The TCB information unit of defaultFmspc() with a document dated issued..nextUpdate.
store::Unit datedTcbInfo(const std::string& issued, const std::string& nextUpdate)
{
    store::Unit unit = taggedUnit(UNITS[3], 0);
    // Replaces the document alone; the issuer chain keeps its tagged text. The dates are what the
    // test needs, and the signature is a filler that writeUnit() does not check.
    unit.texts[0] =
        R"({"tcbInfo":{"issueDate":")" + issued + R"(","nextUpdate":")" + nextUpdate + R"("},"signature":"00"})";
    return unit;
}

// The next update of each unit heldUnits() gives, by name; -1 for one without dates.
std::map<std::string, int64_t> heldNextUpdates(store::CollateralCache& cache)
{
    // Keyed by unit name, so the comparisons do not depend on the order in which heldUnits() gives
    // the units.
    std::map<std::string, int64_t> held;
    for (const auto& unit : cache.heldUnits()) {
        held[store::unitName(unit.id)] = unit.dates ? unit.dates->nextUpdate : -1;
    }
    return held;
}

TEST(CollateralCache, HeldUnitsAreTheUsedOnesWithTheDatesTheStoreHoldsNow)
{
    constexpr int64_t FEBRUARY = 1769904000; // 2026-02-01T00:00:00Z
    constexpr int64_t MARCH = 1772323200;    // 2026-03-01T00:00:00Z
    const ScratchFolder scratch;
    writeAll(scratch.path(), 0);
    // Gives the TCB information real dates, while the other three units keep their tagged texts,
    // which hold no dates and so come out as -1.
    ASSERT_TRUE(store::writeUnit(scratch.path(), datedTcbInfo("2026-01-01T00:00:00Z", "2026-02-01T00:00:00Z")).ok());
    store::CollateralCache cache(scratch.path());
    EXPECT_TRUE(cache.heldUnits().empty()) << "no lookup has used a unit yet";
    ASSERT_TRUE(cache.collateralFor(defaultFmspc(), store::CaType::Platform).ok());
    using Held = std::map<std::string, int64_t>;
    const std::string tcbInfo = store::unitName(UNITS[3]);
    EXPECT_EQ(heldNextUpdates(cache),
              (Held{{"root-ca-crl", -1}, {"qe-identity", -1}, {"pck-crl/platform", -1}, {tcbInfo, FEBRUARY}}));
    // Replaced by a writer with no lookup since: the held unit is the new one.
    ASSERT_TRUE(store::writeUnit(scratch.path(), datedTcbInfo("2026-02-01T00:00:00Z", "2026-03-01T00:00:00Z")).ok());
    // Had the unit been dropped, operator[] would add it with 0, which is not MARCH, so the check
    // fails in that case too.
    EXPECT_EQ(heldNextUpdates(cache)[tcbInfo], MARCH);
    // Removed from the store: no longer held.
    std::filesystem::remove_all(scratch.path() / store::unitFolder(UNITS[2]));
    EXPECT_EQ(heldNextUpdates(cache), (Held{{"root-ca-crl", -1}, {"qe-identity", -1}, {tcbInfo, MARCH}}));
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
        // Each reader thread runs its own copy of this variable, so the order is checked within a
        // thread and not between the two.
        int lastSeen = 0;
        while (writing) {
            // Both readers and the final check share one cache, so lookups run at the same time as
            // each other and as the writer.
            const auto read = cache.collateralFor(defaultFmspc(), store::CaType::Platform);
            ASSERT_TRUE(read.ok()) << read.error().message;
            const std::string& document = read.value().tcbInfo;
            // For a text ending in "generation 17\n" the pointer lands on "17\n", and atoi stops
            // at the newline and gives 17.
            const int generation = std::atoi(document.c_str() + document.rfind(' ') + 1);
            // The chain is rebuilt from the generation found in the document. A document of
            // generation 17 beside a chain of 16 would differ here.
            ASSERT_EQ(read.value().tcbInfoIssuerChain, taggedUnit(UNITS[3], generation).texts[1])
                << "a unit torn or mixed from two writes";
            // Equal generations are fine, since a reader may look up several times between two
            // writes.
            ASSERT_GE(generation, lastSeen) << "an older unit after a newer one";
            lastSeen = generation;
        }
    };
    std::thread first(reader);
    std::thread second(reader);
    // All three threads are joined before the locals they capture by reference go away, and before
    // the last comparison, which then sees a store at rest.
    writer.join();
    first.join();
    second.join();
    expectSameAsTheStore(cache, "after the writer");
}

} // namespace
} // namespace movra::zuv::collateraltest
