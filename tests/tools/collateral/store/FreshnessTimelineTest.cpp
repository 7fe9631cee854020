// The freshness timeline of a store's units: the state each unit is drawn in by its dates, the date
// of the drawing and the refresh margin; one bar per dated unit placed on one time axis, the "now"
// and horizon lines between them; and every text that comes from the store escaped.
#include "appraisal/collateral/FreshnessTimeline.h"

#include <gtest/gtest.h>

#include <regex>

namespace movra::zuv::collateraltest {
namespace {

namespace store = movra::zuv::collateral;

constexpr int64_t DAY = 86400;
constexpr int64_t NOW = 1767225600; // 2026-01-01T00:00:00Z

store::UnitListing dated(const store::UnitId& id, int64_t issued, int64_t nextUpdate)
{
    store::UnitListing unit;
    unit.id = id;
    unit.dates = store::ItemDates{issued, nextUpdate};
    unit.current = issued <= NOW && NOW < nextUpdate;
    return unit;
}

store::UnitListing unreadable(const store::UnitId& id, std::string problem)
{
    store::UnitListing unit;
    unit.id = id;
    unit.problem = std::move(problem);
    return unit;
}

store::UnitId tcbInfo(uint8_t last)
{
    return store::UnitId::tcbInfo({0x00, 0x90, 0x6E, 0xA1, 0x00, last});
}

struct FreshnessCase {
    const char* name;
    store::UnitListing unit;
    store::Freshness expected;
};

TEST(FreshnessTimeline, StateByDatesNowAndMargin)
{
    const FreshnessCase cases[] = {
        {"FarFromItsNextUpdate", dated(tcbInfo(1), NOW - DAY, NOW + 20 * DAY), store::Freshness::Fresh},
        {"JustOutsideTheMargin", dated(tcbInfo(1), NOW - DAY, NOW + DAY + 1), store::Freshness::Fresh},
        {"ExactlyAtTheMargin", dated(tcbInfo(1), NOW - DAY, NOW + DAY), store::Freshness::Due},
        {"WithinTheMargin", dated(tcbInfo(1), NOW - DAY, NOW + 60), store::Freshness::Due},
        {"NextUpdateIsNow", dated(tcbInfo(1), NOW - DAY, NOW), store::Freshness::Expired},
        {"PastItsNextUpdate", dated(tcbInfo(1), NOW - 30 * DAY, NOW - DAY), store::Freshness::Expired},
        {"IssuedTomorrow", dated(tcbInfo(1), NOW + DAY, NOW + 30 * DAY), store::Freshness::NotYetValid},
        {"NoDates", unreadable(tcbInfo(1), "tcb_info.json: missing"), store::Freshness::Unreadable},
    };
    for (const FreshnessCase& row : cases) {
        EXPECT_EQ(store::freshnessOf(row.unit, NOW, DAY), row.expected) << row.name;
    }
}

TEST(FreshnessTimeline, HtmlEscapingAndDurations)
{
    const std::pair<const char*, const char*> escapes[] = {
        {"plain 00906EA10000", "plain 00906EA10000"},
        {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
        {"a\" onload=\"x", "a&quot; onload=&quot;x"},
        {"it's & more", "it&#39;s &amp; more"},
    };
    for (const auto& [text, expected] : escapes) {
        EXPECT_EQ(store::htmlEscaped(text), expected) << text;
    }
    const std::pair<int64_t, const char*> durations[] = {
        {DAY, "1d"}, {7 * DAY, "7d"}, {12 * 3600, "12h"}, {90 * 60, "90m"}, {30, "30s"}, {0, "0s"}, {DAY + 1, "86401s"},
    };
    for (const auto& [seconds, expected] : durations) {
        EXPECT_EQ(store::durationText(seconds), expected) << seconds;
    }
}

// The x attribute of the first element with that class inside the group of that unit, or of the
// first line of that class.
double xOf(const std::string& svg, const std::string& pattern)
{
    std::smatch match;
    if (!std::regex_search(svg, match, std::regex(pattern))) {
        ADD_FAILURE() << "no match for " << pattern;
        return -1;
    }
    return std::stod(match[1].str());
}

TEST(FreshnessTimeline, OneBarPerDatedUnitOnOneAxis)
{
    // A root CA CRL issued long ago, a due TCB information, an expired one and an unreadable one
    // whose problem carries markup.
    const std::vector<store::UnitListing> units = {
        dated(store::UnitId::rootCaCrl(), NOW - 300 * DAY, NOW + 60 * DAY),
        dated(tcbInfo(1), NOW - 29 * DAY, NOW + 3600),
        dated(tcbInfo(2), NOW - 40 * DAY, NOW - 10 * DAY),
        unreadable(tcbInfo(3), "tcb_info.json: <img src=x onerror=alert(1)>"),
    };
    const std::string svg = store::freshnessTimelineSvg(units, NOW, DAY);

    const std::regex bar("<rect class=\"bar\"");
    EXPECT_EQ(std::distance(std::sregex_iterator(svg.begin(), svg.end(), bar), std::sregex_iterator()), 3);
    EXPECT_NE(svg.find("<g class=\"unit fresh\" data-unit=\"root-ca-crl\""), std::string::npos) << svg;
    EXPECT_NE(svg.find("<g class=\"unit due\" data-unit=\"tcb-info/00906EA10001\""), std::string::npos) << svg;
    EXPECT_NE(svg.find("<g class=\"unit expired\" data-unit=\"tcb-info/00906EA10002\""), std::string::npos) << svg;
    EXPECT_NE(svg.find("<g class=\"unit unreadable\" data-unit=\"tcb-info/00906EA10003\""), std::string::npos) << svg;
    EXPECT_NE(svg.find("unreadable: tcb_info.json: &lt;img src=x onerror=alert(1)&gt;"), std::string::npos) << svg;
    EXPECT_EQ(svg.find("<img"), std::string::npos) << svg;

    // On one axis: the oldest issue date is leftmost, now lies inside the due unit's bar and after
    // the expired unit's end, and the horizon (now + 1d) lies after now.
    const double rootStart =
        xOf(svg, "data-unit=\"root-ca-crl\"[^>]*><text[^>]*>[^<]*</text><rect class=\"bar\" x=\"(\\d+)\"");
    const double dueStart =
        xOf(svg, "data-unit=\"tcb-info/00906EA10001\"[^>]*><text[^>]*>[^<]*</text><rect class=\"bar\" x=\"(\\d+)\"");
    const double now = xOf(svg, "<line class=\"now\" x1=\"(\\d+)\"");
    const double horizon = xOf(svg, "<line class=\"horizon\" x1=\"(\\d+)\"");
    const double expiredWidth =
        xOf(svg, "data-unit=\"tcb-info/00906EA10002\".*?<rect class=\"bar\" x=\"\\d+\" y=\"\\d+\" width=\"(\\d+)\"");
    const double expiredStart = xOf(svg, "data-unit=\"tcb-info/00906EA10002\".*?<rect class=\"bar\" x=\"(\\d+)\"");
    EXPECT_LT(rootStart, expiredStart);
    EXPECT_LT(expiredStart, dueStart);
    EXPECT_LT(dueStart, now);
    EXPECT_LT(expiredStart + expiredWidth, now);
    EXPECT_LT(now, horizon);
}

TEST(FreshnessTimeline, PageEscapesTheStoreNameAndListsEveryUnit)
{
    const std::vector<store::UnitListing> units = {
        dated(store::UnitId::qeIdentity(), NOW - DAY, NOW + 29 * DAY),
        dated(store::UnitId::pckCrl(store::CaType::Processor), NOW - DAY, NOW + 29 * DAY),
    };
    const std::string page = store::freshnessPage("/srv/<b>store</b>", units, NOW, 7 * DAY);
    EXPECT_NE(page.find("<code>/srv/&lt;b&gt;store&lt;/b&gt;</code>"), std::string::npos) << page;
    EXPECT_EQ(page.find("<b>"), std::string::npos) << page;
    EXPECT_NE(page.find("2 units at 2026-01-01T00:00:00Z; refresh margin 7d"), std::string::npos) << page;
    EXPECT_NE(page.find("<tr class=\"fresh\"><td>pck-crl/processor</td>"), std::string::npos) << page;
    EXPECT_EQ(page.find("<script"), std::string::npos);
    EXPECT_EQ(page.find("style=\""), std::string::npos) << "an inline style attribute defeats the page's CSP";
}

} // namespace
} // namespace movra::zuv::collateraltest
