// Unit writes are seen whole or not at all: by readers while units are replaced, and after a writer
// stopped half-way.
#include "appraisal/collateral/UnitFiles.h"
#include "StoreTestSupport.h"
#include "appraisal/collateral/WriterLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

namespace movra::zuv::collateraltest {
namespace {

using verifytest::ScratchFolder;

// A TCB information unit whose two files both carry the generation's tag, large enough that a
// write takes a while.
store::Unit taggedUnit(int generation)
{
    // The newline ends the number, so a reader can parse the generation from the start of either
    // text.
    const std::string tag = "generation " + std::to_string(generation) + "\n";
    std::string document;
    std::string chain;
    // Both texts grow by the same whole tags and come out equal. Generation 0 has a tag of 13
    // bytes, so it takes 5042 repeats and 65546 bytes to pass 64 KiB.
    while (document.size() < 64 * 1024) {
        document += tag;
        chain += tag;
    }
    return store::Unit{store::UnitId::tcbInfo(defaultFmspc()), {document, chain}};
}

TEST(UnitFiles, ReadersSeeOneWholeUnitWhileTwoWritersReplaceIt)
{
    const ScratchFolder scratch;
    // Written before the threads start, so that even the first read finds a unit.
    ASSERT_TRUE(store::writeUnit(scratch.path(), taggedUnit(0)).ok());
    std::atomic<bool> writing{true};
    auto writer = [&](int firstGeneration) {
        for (int generation = firstGeneration; generation < firstGeneration + 100; ++generation) {
            // The lock is taken anew for each write and released at the end of each pass, so the
            // two writers take turns between units but do not overlap within one. The readers
            // below take no lock.
            auto lock = store::WriterLock::acquire(scratch.path());
            ASSERT_TRUE(lock.ok());
            ASSERT_TRUE(store::writeUnit(scratch.path(), taggedUnit(generation)).ok());
        }
    };
    // The writers use generations 1 to 100 and 1001 to 1100, so a number identifies one write.
    std::thread first(writer, 1);
    std::thread second(writer, 1001);
    // Waiting for the writers in a thread of its own leaves the main thread free to read until
    // both have finished.
    std::thread stopper([&] {
        first.join();
        second.join();
        writing = false;
    });
    int reads = 0;
    // The second condition makes sure of one read even if the writers finish before the loop
    // starts.
    while (writing || reads == 0) {
        const auto read = store::readUnit(scratch.path(), store::UnitId::tcbInfo(defaultFmspc()));
        ASSERT_TRUE(read.ok()) << read.error().message;
        const std::string& document = read.value().texts[0];
        const int generation = std::atoi(document.c_str() + std::string("generation ").size());
        // The number is taken from the first text only and the whole unit is rebuilt from it, so a
        // shortened text or a chain from another generation fails the comparison.
        ASSERT_EQ(read.value().texts, taggedUnit(generation).texts) << "a unit torn or mixed from two writes";
        ++reads;
    }
    stopper.join();
    EXPECT_GT(reads, 0);
}

TEST(UnitFiles, AWriterStoppedBeforeTheSwapLeavesTheOldUnitAndTheNextWriterCleansUp)
{
    const ScratchFolder scratch;
    ASSERT_TRUE(store::writeUnit(scratch.path(), taggedUnit(1)).ok());
    // What a writer killed between writing and moving leaves: a half-written incoming folder.
    const std::filesystem::path incoming = scratch / "tcb-info" / ".00906EA10000.incoming";
    std::filesystem::create_directories(incoming);
    verifytest::writeFile(incoming / "tcb_info.json", "generation 2, cut short");

    const auto old = store::readUnit(scratch.path(), store::UnitId::tcbInfo(defaultFmspc()));
    ASSERT_TRUE(old.ok());
    EXPECT_EQ(old.value().texts, taggedUnit(1).texts);
    // The leftover folder lies beside the real unit under tcb-info and must not be counted as a
    // second one.
    const auto listed = store::CollateralStore(scratch.path()).unitIds();
    ASSERT_TRUE(listed.ok());
    EXPECT_EQ(listed.value().size(), 1u);

    // The next write goes to the same unit, so it meets the leftover folder and has to succeed in
    // spite of it.
    ASSERT_TRUE(store::writeUnit(scratch.path(), taggedUnit(3)).ok());
    const auto replaced = store::readUnit(scratch.path(), store::UnitId::tcbInfo(defaultFmspc()));
    ASSERT_TRUE(replaced.ok());
    EXPECT_EQ(replaced.value().texts, taggedUnit(3).texts);
    EXPECT_FALSE(std::filesystem::exists(incoming));
}

} // namespace
} // namespace movra::zuv::collateraltest
