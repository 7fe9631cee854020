// The freshness of a store's units drawn for a person, as zuv-verifyd's status page and
// zuv-collateral list --format html show it: one bar per unit on a common time axis from its issue
// date to its next update, the last stretch of each bar (the refresh margin before its next update)
// shaded, and lines at the drawing's date ("now") and at now plus the margin, the horizon before
// which a refresh fetches a unit again. Drawn as inline SVG with classes only (no style attribute,
// no script), so that a page can forbid every inline style but its own style sheet.
#pragma once

#include "appraisal/collateral/CollateralStore.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace movra::zuv::collateral {

// Where a unit stands at a date, given the refresh margin.
enum class Freshness {
    Fresh,       // issued, and its next update is further away than the margin
    Due,         // issued, and its next update is within the margin: a refresh fetches it
    Expired,     // its next update has passed
    NotYetValid, // issued after the date
    Unreadable,  // no dates could be read
};

Freshness freshnessOf(const UnitListing& unit, int64_t now, int64_t marginSeconds) noexcept;

// "fresh", "due", "expired", "not-yet-valid", "unreadable": the class and the state shown.
std::string_view freshnessName(Freshness freshness) noexcept;

// The text with &, <, >, " and ' written as character references, safe in an element and in a
// quoted attribute.
std::string htmlEscaped(std::string_view text);

// A duration as people write it: "1d", "12h", "90m", "30s" (the largest unit that divides it).
std::string durationText(int64_t seconds);

// The timeline as one <svg class="timeline"> element: per unit a <g class="unit STATE"
// data-unit="NAME" data-state="STATE"> with its name and, when it has dates, a <rect class="bar">
// (with a <title> of its dates) and a <rect class="margin">; an unreadable unit shows its problem
// in place of a bar. A <line class="now"> and a <line class="horizon"> cross every row.
std::string freshnessTimelineSvg(std::span<const UnitListing> units, int64_t now, int64_t marginSeconds);

// The units as an HTML <table class="units">: name, issue date, next update, state.
std::string freshnessTable(std::span<const UnitListing> units, int64_t now, int64_t marginSeconds);

// The style sheet the timeline, the table and the pages around them use.
std::string_view freshnessStyle() noexcept;

// A whole HTML document for a store without a service: a heading naming the store, the date and
// margin, the timeline and the table. No external asset, no script.
std::string freshnessPage(std::string_view storeName, std::span<const UnitListing> units, int64_t now,
                          int64_t marginSeconds);

} // namespace movra::zuv::collateral
