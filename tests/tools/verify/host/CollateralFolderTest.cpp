// Collateral from a folder of seven files, and reading input files.
#include "../support/ScratchFolder.h"
#include "SamplePkiWriter.h"
#include "zuv/host/Collateral.hpp"
#include "zuv/host/Files.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace movra::zuv::verifytest {
namespace {

using host::ErrorKind;

// Writes the seven files, each holding its own name.
void writeCollateralFolder(const std::filesystem::path& folder)
{
    // Each text differs from the others, so a loader that puts a file into the wrong item is
    // caught by comparing texts.
    for (const char* name : host::COLLATERAL_FILE_NAMES) {
        writeFile(folder / name, std::string("text of ") + name);
    }
}

TEST(CollateralFolder, TheFileNamesAreThoseTheSampleWriterUses)
{
    // The loop indexes both arrays by the host's count, so a difference in length has to stop the
    // test before an index runs past the shorter array.
    ASSERT_EQ(std::size(host::COLLATERAL_FILE_NAMES), std::size(tools::COLLATERAL_FILE_NAMES));
    for (size_t i = 0; i < std::size(host::COLLATERAL_FILE_NAMES); ++i) {
        EXPECT_STREQ(host::COLLATERAL_FILE_NAMES[i], tools::COLLATERAL_FILE_NAMES[i]);
    }
}

TEST(CollateralFolder, EachFileBecomesItsItemInRecordOrder)
{
    const ScratchFolder folder;
    writeCollateralFolder(folder.path());
    const auto collateral = host::loadCollateralFolder(folder.path());
    ASSERT_TRUE(collateral.ok()) << collateral.error().message;
    // The items are pointers, matched by index with COLLATERAL_FILE_NAMES, so the order of items
    // and the order of names must change together.
    const auto items = host::collateralItems(collateral.value());
    for (size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(*items[i], std::string("text of ") + host::COLLATERAL_FILE_NAMES[i]);
    }
    const auto record = host::collateralRecord(collateral.value());
    ASSERT_TRUE(record.ok());
    EXPECT_EQ(record.value().version, JARN_COLLATERAL_VERSION);
    // This compares addresses, not text: the record points into the collateral's strings, so the
    // collateral has to outlive it. The size counts the terminating NUL, so a text of 21
    // characters gives 22.
    EXPECT_EQ(record.value().tcbInfo.data, collateral.value().tcbInfo.c_str());
    EXPECT_EQ(record.value().tcbInfo.size, collateral.value().tcbInfo.size() + 1);
}

TEST(CollateralFolder, FaultsAreErrorValuesNamingTheFile)
{
    // spoil gets a complete folder and damages one thing in it, which ties the expected kind and
    // message to that damage.
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> spoil;
        ErrorKind kind;
        const char* messagePart;
    };
    const Case cases[] = {
        {"missing folder", [](const std::filesystem::path& folder) { std::filesystem::remove_all(folder); },
         ErrorKind::FileMissing, "no such collateral folder"},
        {"missing item",
         [](const std::filesystem::path& folder) { std::filesystem::remove(folder / "qe_identity.json"); },
         ErrorKind::FileMissing, "lacks qe_identity.json"},
        {"item is a folder",
         [](const std::filesystem::path& folder) {
             // create_directory fails on a path that holds a regular file, so the file goes first.
             std::filesystem::remove(folder / "pck_crl.pem");
             std::filesystem::create_directory(folder / "pck_crl.pem");
         },
         ErrorKind::FileUnreadable, "not a regular file"},
        {"item is a FIFO with no writer",
         [](const std::filesystem::path& folder) {
             std::filesystem::remove(folder / "root_ca_crl.pem");
             // Opening a FIFO for reading blocks until a writer comes, so a loader that opened it
             // before checking its type would hang here. A failed ASSERT_EQ leaves only this
             // lambda, not the test.
             ASSERT_EQ(mkfifo((folder / "root_ca_crl.pem").c_str(), 0600), 0);
         },
         ErrorKind::FileUnreadable, "root_ca_crl.pem: not a regular file"},
        {"NUL byte",
         [](const std::filesystem::path& folder) { writeFile(folder / "tcb_info.json", std::string("{\"a\"\0}", 6)); },
         ErrorKind::TextHoldsNul, "tcb_info.json: holds a NUL byte at offset 4"},
    };
    for (const Case& c : cases) {
        const ScratchFolder scratch;
        // The case that removes the folder takes away only this subfolder and leaves the scratch
        // folder in place.
        const std::filesystem::path folder = scratch / "collateral";
        std::filesystem::create_directory(folder);
        writeCollateralFolder(folder);
        c.spoil(folder);
        const auto collateral = host::loadCollateralFolder(folder);
        ASSERT_FALSE(collateral.ok()) << c.name;
        EXPECT_EQ(collateral.error().kind, c.kind) << c.name;
        EXPECT_NE(collateral.error().message.find(c.messagePart), std::string::npos)
            << c.name << ": " << collateral.error().message;
    }
}

TEST(ReadFileBytes, ReadsEveryByteOfAFile)
{
    const ScratchFolder folder;
    // The explicit length keeps the bytes 61 00 62 FF, so a reader that stops at a NUL or converts
    // text would show.
    const std::string content("a\0b\xff", 4);
    writeFile(folder / "bytes", content);
    const auto bytes = host::readFileBytes(folder / "bytes");
    ASSERT_TRUE(bytes.ok());
    EXPECT_EQ(std::string(bytes.value().begin(), bytes.value().end()), content);
}

TEST(ReadFileBytes, AMissingFileAndAFolderAreErrorValues)
{
    const ScratchFolder folder;
    EXPECT_EQ(host::readFileBytes(folder / "absent").error().kind, ErrorKind::FileMissing);
    EXPECT_EQ(host::readFileBytes(folder.path()).error().kind, ErrorKind::FileUnreadable);
}

} // namespace
} // namespace movra::zuv::verifytest
