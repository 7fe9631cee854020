// The texts the command line and the store layout read: durations, FMSPCs and CA types.
#include "Duration.h"
#include "appraisal/collateral/StoreLayout.h"

#include <gtest/gtest.h>

#include <optional>

namespace movra::zuv::collateraltest {
namespace {

namespace store = movra::zuv::collateral;
using tools::collateral::parseDuration;

TEST(Duration, ReadsAWholeNumberWithItsUnit)
{
    const struct {
        const char* text;
        std::optional<int64_t> seconds;
    } rows[] = {
        {"30s", 30},           {"90m", 5400},        {"12h", 43200},
        {"7d", 604800},        {"3600", 3600},       {"0d", 0},
        {"", std::nullopt},    {"d", std::nullopt},  {"1.5h", std::nullopt},
        {"-1d", std::nullopt}, {"7w", std::nullopt}, {"9999999999999d", std::nullopt},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(parseDuration(row.text), row.seconds) << '"' << row.text << '"';
    }
}

TEST(StoreLayout, AnFmspcIsTwelveHexDigitsAndNamesItsTcbInformationFolder)
{
    const struct {
        const char* text;
        std::optional<std::string> folder;
    } rows[] = {
        {"00906EA10000", "tcb-info/00906EA10000"},
        {"00906ea1ffff", "tcb-info/00906EA1FFFF"},
        {"00906EA1000", std::nullopt},
        {"00906EA100000", std::nullopt},
        {"00906EA1000G", std::nullopt},
        {"../../etc/pa", std::nullopt},
    };
    for (const auto& row : rows) {
        const auto fmspc = store::parseFmspc(row.text);
        // Fatal, so that the folder is read below only in rows that have one.
        ASSERT_EQ(fmspc.has_value(), row.folder.has_value()) << row.text;
        if (fmspc) {
            EXPECT_EQ(store::unitFolder(store::UnitId::tcbInfo(*fmspc)).string(), *row.folder);
        }
    }
    EXPECT_EQ(store::parseCaType("platform"), store::CaType::Platform);
    EXPECT_EQ(store::parseCaType("processor"), store::CaType::Processor);
    // Unlike the FMSPC, the CA type must match in case.
    EXPECT_EQ(store::parseCaType("Platform"), std::nullopt);
    EXPECT_EQ(store::unitFolder(store::UnitId::pckCrl(store::CaType::Processor)).string(), "pck-crl/processor");
}

} // namespace
} // namespace movra::zuv::collateraltest
