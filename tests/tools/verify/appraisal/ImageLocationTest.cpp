// Where the default enclave image is looked for.
#include "appraisal/ImageLocation.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

namespace movra::zuv::appraisal {
namespace {

using verifytest::ScratchFolder;

TEST(ImageLocation, TheInstalledImageBesideTheProgramComesFirst)
{
    const ScratchFolder prefix;
    std::filesystem::create_directories(prefix / "bin");
    std::filesystem::create_directories(prefix / "lib/zuv");
    verifytest::writeFile(prefix / "lib/zuv/image.so", "image");
    // The relative path is taken from the program's folder, not the working directory:
    // bin/../lib/zuv/image.so comes out as lib/zuv/image.so. The expected path has no dots left in
    // it.
    EXPECT_EQ(defaultImagePath(prefix / "bin/zuv-verify", "../lib/zuv/image.so", "/build/image.so"),
              prefix / "lib/zuv/image.so");
}

TEST(ImageLocation, WithoutAnInstalledImageTheBuildTreeImageIsUsed)
{
    const ScratchFolder prefix;
    std::filesystem::create_directories(prefix / "bin");
    // The folder exists but holds no image, so the fallback is returned, although this test never
    // creates that file.
    EXPECT_EQ(defaultImagePath(prefix / "bin/zuv-verify", "../lib/zuv/image.so", "/build/image.so"), "/build/image.so");
    // An empty program path also leads to the fallback.
    EXPECT_EQ(defaultImagePath("", "../lib/zuv/image.so", "/build/image.so"), "/build/image.so");
}

TEST(ImageLocation, ThisProgramFindsTheBuildTreeImage)
{
    EXPECT_EQ(defaultImagePathForThisProgram(), ZUV_VERIFICATION_ENCLAVE_PATH);
}

} // namespace
} // namespace movra::zuv::appraisal
