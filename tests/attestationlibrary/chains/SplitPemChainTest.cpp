// How a chain text is cut into certificate blocks: what is kept, what is dropped, and the odd
// pieces that stray markers produce. The block bodies need not be certificates here.
#include "attestationlibrary/certificates/CertificateChain.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using movra::zuv::kivo::splitPemChain;

const std::string BEGIN = "-----BEGIN CERTIFICATE-----";
const std::string END = "-----END CERTIFICATE-----";
const std::string A = BEGIN + "\nAAAA\n" + END;
const std::string B = BEGIN + "\nBBBB\n" + END;

struct SplitCase {
    const char* name;
    std::string text;
    std::vector<std::string> blocks;
};

const SplitCase SPLIT_CASES[] = {
    {"EmptyText", "", {}},
    {"NoBeginMarker", "AAAA\n" + END + "\n", {}},
    {"NoEndMarker", BEGIN + "\nAAAA\n", {}},
    {"OneBlockWithTextAroundIt", "before\n" + A + "\nafter\n", {A}},
    {"TextBetweenBlocksWithoutDashIsIgnored", A + "\nbetween\n" + B, {A, B}},
    // The piece starts at the first '-' after the previous block; the certificate reader skips
    // whatever comes before its begin marker.
    {"TextBetweenBlocksWithDashStartsThePiece", A + "\nsee-below\n" + B, {A, "-below\n" + B}},
    {"BlockWithoutBeginMarkerIsDropped", A + "\nCCCC\n" + END + "\n" + B, {A, B}},
    {"TrailingBeginMarkerWithoutEndIsIgnored", A + "\n" + BEGIN + "\nCCCC\n", {A}},
    // An end marker ahead of the first begin marker makes the first piece run to the end of the
    // text; the next piece starts again after that stray marker, so the first block is cut twice.
    {"EndMarkerBeforeFirstBeginMarker", END + "\n" + A + "\n" + B + "\n", {A + "\n" + B + "\n", A, B}},
};

class SplitPemChain : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitPemChain, CutsTheTextIntoTheseBlocks)
{
    EXPECT_EQ(splitPemChain(GetParam().text), GetParam().blocks);
}

INSTANTIATE_TEST_SUITE_P(Texts, SplitPemChain, ::testing::ValuesIn(SPLIT_CASES),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

} // namespace
