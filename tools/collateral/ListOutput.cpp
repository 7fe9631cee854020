/*
 * Renders a store listing into a string, either as lines for a reader or as a JSON document for
 * programs. Both forms keep the order of the entries given and make the same choice for each: its
 * dates if they could be read, otherwise the problem text. Whether a unit is current is taken from
 * the entry, not worked out again from the date passed in.
 */
#include "ListOutput.h"

#include "zuv/host/UtcDate.hpp"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace movra::zuv::tools::collateral {

namespace store = movra::zuv::collateral;

namespace {

// These names are part of the JSON output, so changing one breaks its readers. TcbInfo leaves the
// switch to reach the final return, which gives every path a value.
const char* kindName(store::UnitKind kind) noexcept
{
    switch (kind) {
    case store::UnitKind::RootCaCrl:
        return "root-ca-crl";
    case store::UnitKind::QeIdentity:
        return "qe-identity";
    case store::UnitKind::PckCrl:
        return "pck-crl";
    case store::UnitKind::TcbInfo:
        break;
    }
    return "tcb-info";
}

// Passing the length keeps a text with an embedded NUL whole, where the pointer-only overload
// would stop at it.
void writeText(rapidjson::Writer<rapidjson::StringBuffer>& writer, const std::string& text)
{
    writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
}

} // namespace

std::string listingText(const std::vector<store::UnitListing>& listing, int64_t now)
{
    std::string text;
    for (const store::UnitListing& entry : listing) {
        text += store::unitName(entry.id);
        if (entry.dates) {
            text += "  issued " + host::formatUtcDate(entry.dates->issued) + "  next update " +
                    host::formatUtcDate(entry.dates->nextUpdate) + (entry.current ? "  current" : "  not current");
        } else {
            text += "  unreadable: " + entry.problem;
        }
        text += "\n";
    }
    // Written for an empty store too, which then reads "0 units at" and the date.
    text += std::to_string(listing.size()) + " units at " + host::formatUtcDate(now) + "\n";
    return text;
}

std::string listingJson(const std::vector<store::UnitListing>& listing, int64_t now)
{
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    // The writer emits as it is called, so each Key needs exactly one value after it and each
    // Start its End, or the document is not valid JSON.
    writer.StartObject();
    writer.Key("date");
    writeText(writer, host::formatUtcDate(now));
    writer.Key("units");
    writer.StartArray();
    for (const store::UnitListing& entry : listing) {
        writer.StartObject();
        writer.Key("unit");
        writeText(writer, store::unitName(entry.id));
        writer.Key("kind");
        writer.String(kindName(entry.id.kind));
        // Only these two kinds have a distinguishing field; a root CA CRL or QE identity entry
        // gets neither key.
        if (entry.id.kind == store::UnitKind::PckCrl) {
            writer.Key("caType");
            writeText(writer, std::string(store::caTypeName(entry.id.caType)));
        } else if (entry.id.kind == store::UnitKind::TcbInfo) {
            writer.Key("fmspc");
            writeText(writer, store::fmspcText(entry.id.fmspc));
        }
        if (entry.dates) {
            writer.Key("issueDate");
            writeText(writer, host::formatUtcDate(entry.dates->issued));
            writer.Key("nextUpdate");
            writeText(writer, host::formatUtcDate(entry.dates->nextUpdate));
        } else {
            writer.Key("problem");
            writeText(writer, entry.problem);
        }
        // Present on unreadable entries as well, so a reader can test it without looking for the
        // dates first.
        writer.Key("current");
        writer.Bool(entry.current);
        writer.EndObject();
    }
    writer.EndArray();
    writer.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize()) + "\n";
}

} // namespace movra::zuv::tools::collateral
