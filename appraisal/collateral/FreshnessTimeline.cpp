/*
 * Sorts units into freshness states and renders them as an SVG timeline, an HTML table and a whole
 * page. freshnessOf decides the state and freshnessName turns it into the word that the markup
 * uses as class and label and that the style sheet selects on. An Axis built from the units, now
 * and the horizon turns dates into x positions, so it must exist before anything is drawn. The
 * functions keep no state, and the date is passed in as now, so the same input gives the same
 * output.
 */
#include "appraisal/collateral/FreshnessTimeline.h"

#include "zuv/host/UtcDate.hpp"

#include <algorithm>
#include <cmath>

namespace movra::zuv::collateral {

namespace {

// The drawing's geometry, in SVG user units.
constexpr int WIDTH = 960;
// The bars get what the columns leave: 960 - 230 - 40 = 690 units, from x 230 to x 920.
constexpr int LABEL_WIDTH = 230; // the unit names' column
constexpr int RIGHT_PAD = 40;
// The now and horizon lines begin at y 30, under their labels at y 26 and y 12.
constexpr int TOP = 34; // room for the date labels above the rows
constexpr int ROW_HEIGHT = 22;
constexpr int BAR_HEIGHT = 14;
constexpr int BOTTOM = 24; // room for the axis' end dates
constexpr int AXIS_TICKS = 4;

// Whole units are enough for the drawing, and integer text has no decimal point that a locale
// could change: 574.6 gives "575".
std::string num(double value)
{
    return std::to_string(static_cast<long long>(std::lround(value)));
}

// The first ten characters are the date part of a text that starts YYYY-MM-DD.
std::string dateOnly(int64_t seconds)
{
    return host::formatUtcDate(seconds).substr(0, 10);
}

// Maps dates to x over the span of every dated unit, now and the horizon.
class Axis {
public:
    // Starting from now and the horizon gives the axis a span even when there are no units or none
    // has dates. min and max also keep the order right if the margin is negative and the horizon
    // lies before now.
    Axis(std::span<const UnitListing> units, int64_t now, int64_t horizon)
    {
        first_ = std::min(now, horizon);
        last_ = std::max(now, horizon);
        for (const UnitListing& unit : units) {
            if (unit.dates) {
                first_ = std::min(first_, unit.dates->issued);
                last_ = std::max(last_, unit.dates->nextUpdate);
            }
        }
        // A little room either side, so that a bar's end is not on the frame.
        const int64_t pad = std::max<int64_t>(1, (last_ - first_) / 50);
        // The pad is at least 1, so last_ - first_ is at least 2 and x() does not divide by zero
        // when all dates are equal. A span of 100 days gets 2 days on either side.
        first_ -= pad;
        last_ += pad;
    }

    double x(int64_t date) const
    {
        // The share is 0 at first_ and 1 at last_, so x runs from 230 to 920; a date halfway gives
        // 230 + 0.5 * 690 = 575.
        const double share = static_cast<double>(date - first_) / static_cast<double>(last_ - first_);
        return LABEL_WIDTH + share * (WIDTH - LABEL_WIDTH - RIGHT_PAD);
    }

    int64_t first() const { return first_; }
    int64_t last() const { return last_; }

private:
    int64_t first_;
    int64_t last_;
};

// The result is plain text holding the unit's name and problem as they are, so the caller has to
// escape it before it goes into markup.
std::string unitTitle(const UnitListing& unit, Freshness freshness)
{
    std::string title = unitName(unit.id) + ": ";
    if (!unit.dates) {
        return title + "unreadable: " + unit.problem;
    }
    return title + "issued " + host::formatUtcDate(unit.dates->issued) + ", next update " +
           host::formatUtcDate(unit.dates->nextUpdate) + " (" + std::string(freshnessName(freshness)) + ")";
}

} // namespace

// The tests run in order and the first match wins, so a unit issued after now is NotYetValid
// however near its next update is. With a next update at 1000 and a margin of 100, now = 899 is
// Fresh, 900 is Due and 1000 is already Expired. With a margin of 0 no unit is Due, since Expired
// catches it first.
Freshness freshnessOf(const UnitListing& unit, int64_t now, int64_t marginSeconds) noexcept
{
    if (!unit.dates) {
        return Freshness::Unreadable;
    }
    if (now < unit.dates->issued) {
        return Freshness::NotYetValid;
    }
    if (unit.dates->nextUpdate <= now) {
        return Freshness::Expired;
    }
    // The rule of zuv-collateral refresh: due once its next update is within the margin.
    return unit.dates->nextUpdate - marginSeconds <= now ? Freshness::Due : Freshness::Fresh;
}

std::string_view freshnessName(Freshness freshness) noexcept
{
    // These words are also CSS classes in freshnessStyle, so a changed word needs its selectors
    // changed too. The switch has no default, which lets a compiler warn when an enumerator is
    // added; Unreadable leaves by the last return, which any other value would reach as well.
    switch (freshness) {
    case Freshness::Fresh:
        return "fresh";
    case Freshness::Due:
        return "due";
    case Freshness::Expired:
        return "expired";
    case Freshness::NotYetValid:
        return "not-yet-valid";
    case Freshness::Unreadable:
        break;
    }
    return "unreadable";
}

std::string htmlEscaped(std::string_view text)
{
    std::string escaped;
    escaped.reserve(text.size());
    // Each character is looked at once, so the ampersand of a reference just written is not
    // escaped again. Escaping text that is already escaped does change it, so it must be done
    // once.
    for (const char c : text) {
        switch (c) {
        case '&':
            escaped += "&amp;";
            break;
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        case '"':
            escaped += "&quot;";
            break;
        case '\'':
            escaped += "&#39;";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

std::string durationText(int64_t seconds)
{
    struct Step {
        int64_t seconds;
        const char* suffix;
    };
    // Largest unit first, so the first exact divisor gives the shortest number: 172800 is "2d",
    // 5400 is not a whole number of hours and becomes "90m", and 45 falls through to "45s".
    constexpr Step STEPS[] = {{86400, "d"}, {3600, "h"}, {60, "m"}};
    for (const Step& step : STEPS) {
        // 0 is divisible by every step and would come out as "0d"; the test sends it on to "0s".
        if (seconds != 0 && seconds % step.seconds == 0) {
            return std::to_string(seconds / step.seconds) + step.suffix;
        }
    }
    return std::to_string(seconds) + "s";
}

std::string freshnessTimelineSvg(std::span<const UnitListing> units, int64_t now, int64_t marginSeconds)
{
    const int64_t horizon = now + marginSeconds;
    const Axis axis(units, now, horizon);
    // Three units give rowsBottom = 34 + 3 * 22 = 100 and a height of 124; the tick labels at y
    // 116 fit in the strip below the rows.
    const int rowsBottom = TOP + static_cast<int>(units.size()) * ROW_HEIGHT;
    const int height = rowsBottom + BOTTOM;
    std::string svg = "<svg class=\"timeline\" xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " +
                      std::to_string(WIDTH) + " " + std::to_string(height) + "\" width=\"" + std::to_string(WIDTH) +
                      "\" height=\"" + std::to_string(height) + "\" role=\"img\" aria-label=\"freshness of " +
                      std::to_string(units.size()) + " units\">\n";
    // Date ticks, evenly spaced over the axis.
    for (int i = 0; i <= AXIS_TICKS; ++i) {
        // Multiplying before dividing keeps the rounding under a second and puts the last of the
        // five ticks exactly on the axis' end.
        const int64_t date = axis.first() + (axis.last() - axis.first()) * i / AXIS_TICKS;
        const std::string x = num(axis.x(date));
        svg += "<line class=\"tick\" x1=\"" + x + "\" x2=\"" + x + "\" y1=\"" + std::to_string(TOP - 4) + "\" y2=\"" +
               std::to_string(rowsBottom) + "\"/>";
        svg += "<text class=\"tick-label\" x=\"" + x + "\" y=\"" + std::to_string(rowsBottom + 16) + "\">" +
               dateOnly(date) + "</text>\n";
    }
    for (size_t row = 0; row < units.size(); ++row) {
        const UnitListing& unit = units[row];
        const Freshness freshness = freshnessOf(unit, now, marginSeconds);
        const std::string state(freshnessName(freshness));
        const std::string name = htmlEscaped(unitName(unit.id));
        const int y = TOP + static_cast<int>(row) * ROW_HEIGHT;
        // Centres the bar in its row: row 0 has y = 34 and barY = 34 + (22 - 14) / 2 = 38, with
        // the name's baseline at 49.
        const int barY = y + (ROW_HEIGHT - BAR_HEIGHT) / 2;
        svg += "<g class=\"unit " + state + "\" data-unit=\"" + name + "\" data-state=\"" + state + "\">";
        svg += "<text class=\"unit-name\" x=\"" + std::to_string(LABEL_WIDTH - 8) + "\" y=\"" +
               std::to_string(barY + BAR_HEIGHT - 3) + "\">" + name + "</text>";
        if (unit.dates) {
            const double start = axis.x(unit.dates->issued);
            const double end = axis.x(unit.dates->nextUpdate);
            // A unit with a short life on a long axis would round to no width at all; one unit
            // keeps its bar visible and its title within reach of the pointer.
            svg += "<rect class=\"bar\" x=\"" + num(start) + "\" y=\"" + std::to_string(barY) + "\" width=\"" +
                   num(std::max(1.0, end - start)) + "\" height=\"" + std::to_string(BAR_HEIGHT) + "\"><title>" +
                   htmlEscaped(unitTitle(unit, freshness)) + "</title></rect>";
            // A margin longer than the unit's whole life would start the shading left of the bar;
            // it is cut off at the bar's start.
            const double marginStart = std::max(start, axis.x(unit.dates->nextUpdate - marginSeconds));
            svg += "<rect class=\"margin\" x=\"" + num(marginStart) + "\" y=\"" + std::to_string(barY) + "\" width=\"" +
                   num(std::max(0.0, end - marginStart)) + "\" height=\"" + std::to_string(BAR_HEIGHT) + "\"/>";
        } else {
            svg += "<text class=\"problem\" x=\"" + std::to_string(LABEL_WIDTH) + "\" y=\"" +
                   std::to_string(barY + BAR_HEIGHT - 3) + "\">unreadable: " + htmlEscaped(unit.problem) + "</text>";
        }
        svg += "</g>\n";
    }
    // SVG paints in document order, so these lines come after the rows in order to lie over the
    // bars.
    const std::string nowX = num(axis.x(now));
    const std::string horizonX = num(axis.x(horizon));
    svg += "<line class=\"horizon\" x1=\"" + horizonX + "\" x2=\"" + horizonX + "\" y1=\"" + std::to_string(TOP - 4) +
           "\" y2=\"" + std::to_string(rowsBottom) + "\"><title>now + the refresh margin (" +
           durationText(marginSeconds) + "): a unit whose bar ends before it is due</title></line>";
    // The two labels have different heights, so they stay readable when a short margin puts their
    // lines close together.
    svg += "<text class=\"horizon-label\" x=\"" + horizonX + "\" y=\"12\">+" + durationText(marginSeconds) + "</text>";
    svg += "<line class=\"now\" x1=\"" + nowX + "\" x2=\"" + nowX + "\" y1=\"" + std::to_string(TOP - 4) + "\" y2=\"" +
           std::to_string(rowsBottom) + "\"><title>now: " + host::formatUtcDate(now) + "</title></line>";
    svg += "<text class=\"now-label\" x=\"" + nowX + "\" y=\"26\">now " + dateOnly(now) + "</text>\n";
    svg += "</svg>\n";
    return svg;
}

std::string freshnessTable(std::span<const UnitListing> units, int64_t now, int64_t marginSeconds)
{
    std::string table = "<table class=\"units\">\n<thead><tr><th>unit</th><th>issued</th><th>next "
                        "update</th><th>state</th></tr></thead>\n<tbody>\n";
    for (const UnitListing& unit : units) {
        const std::string state(freshnessName(freshnessOf(unit, now, marginSeconds)));
        table += "<tr class=\"" + state + "\"><td>" + htmlEscaped(unitName(unit.id)) + "</td>";
        if (unit.dates) {
            table += "<td>" + host::formatUtcDate(unit.dates->issued) + "</td><td>" +
                     host::formatUtcDate(unit.dates->nextUpdate) + "</td>";
        } else {
            // One cell spans both date columns, so the state stays in the fourth column.
            table += "<td colspan=\"2\">" + htmlEscaped(unit.problem) + "</td>";
        }
        table += "<td class=\"state\">" + state + "</td></tr>\n";
    }
    return table + "</tbody>\n</table>\n";
}

std::string_view freshnessStyle() noexcept
{
    // The literal lives as long as the program, so the view stays valid. Bars are green unless a
    // state's rule recolours them, so fresh needs no rule of its own. freshnessPage puts the text
    // into its style element unescaped.
    return R"(body{font-family:sans-serif;margin:1.5em;color:#222;background:#fff}
h1{font-size:1.4em}h2{font-size:1.1em;margin-top:1.5em}
table{border-collapse:collapse;margin:.5em 0}td,th{border:1px solid #ccc;padding:.2em .6em;text-align:left}
code{font-size:.9em;word-break:break-all}
.timeline{font-size:11px;max-width:100%;height:auto}
.timeline .unit-name{text-anchor:end;font-family:monospace}
.timeline .tick{stroke:#e4e4e4}.timeline .tick-label{text-anchor:middle;fill:#666}
.timeline .bar{fill:#3a8f4a}.timeline .due .bar{fill:#d99a1e}.timeline .expired .bar{fill:#c0392b}
.timeline .not-yet-valid .bar{fill:#7f8c8d}.timeline .margin{fill:#000;fill-opacity:.25}
.timeline .problem{fill:#c0392b}
.timeline .now{stroke:#1f4fd1;stroke-width:2}.timeline .now-label{fill:#1f4fd1;text-anchor:middle}
.timeline .horizon{stroke:#1f4fd1;stroke-width:1;stroke-dasharray:4 3}
.timeline .horizon-label{fill:#1f4fd1;text-anchor:middle}
tr.due .state{color:#a36f00}tr.expired .state,tr.unreadable .state{color:#c0392b}
.ready{color:#2d7a3c}.not-ready{color:#c0392b}
)";
}

std::string freshnessPage(std::string_view storeName, std::span<const UnitListing> units, int64_t now,
                          int64_t marginSeconds)
{
    // Escaped once here for both the title and the heading. The timeline and the table get the
    // same now and margin, so their states agree.
    const std::string name = htmlEscaped(storeName);
    return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>Collateral store " + name +
           "</title>\n<style>" + std::string(freshnessStyle()) +
           "</style>\n</head>\n<body>\n<h1>Collateral store <code>" + name + "</code></h1>\n<p class=\"summary\">" +
           std::to_string(units.size()) + " units at " + host::formatUtcDate(now) + "; refresh margin " +
           durationText(marginSeconds) + "</p>\n" + freshnessTimelineSvg(units, now, marginSeconds) +
           freshnessTable(units, now, marginSeconds) + "</body>\n</html>\n";
}

} // namespace movra::zuv::collateral
