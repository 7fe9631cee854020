/*
 * Writes a decoded quote as JSON in two forms: decodedQuoteMembers adds its members to an object
 * that the caller has opened, and decodedQuoteJson puts the same members into a document of their
 * own. Both go through one function, so a change to a field's name or format shows in both.
 */
#include "DecodedQuoteJson.h"

#include "zuv/host/HexText.hpp"

#include <cstdio>

namespace movra::zuv::host {

namespace {

std::string hex32(uint32_t value)
{
    // Room for eight digits and the NUL. A 32-bit value needs no more, and smaller ones are
    // padded: 1 becomes 00000001.
    char digits[9];
    std::snprintf(digits, sizeof digits, "%08X", static_cast<unsigned>(value));
    return digits;
}

} // namespace

void decodedQuoteMembers(json::Writer& writer, const DecodedQuote& quote)
{
    // The writer must stand inside an open object where a name is expected, because this string
    // becomes the key of the object that follows.
    json::text(writer, "header");
    writer.StartObject();
    json::member(writer, "version", quote.header.version);
    json::member(writer, "attestationKeyType", quote.header.attestationKeyType);
    json::member(writer, "qeSvn", quote.header.qeSvn);
    json::member(writer, "pceSvn", quote.header.pceSvn);
    json::member(writer, "qeVendorId", toHex(quote.header.qeVendorId));
    json::member(writer, "userData", toHex(quote.header.userData));
    writer.EndObject();
    json::text(writer, "body");
    writer.StartObject();
    json::member(writer, "cpuSvn", toHex(quote.body.cpuSvn));
    json::member(writer, "miscSelect", hex32(quote.body.miscSelect));
    json::member(writer, "attributes", toHex(quote.body.attributes));
    json::member(writer, "mrEnclave", toHex(quote.body.mrEnclave));
    json::member(writer, "mrSigner", toHex(quote.body.mrSigner));
    json::member(writer, "isvProdId", quote.body.isvProdId);
    json::member(writer, "isvSvn", quote.body.isvSvn);
    json::member(writer, "reportData", toHex(quote.body.reportData));
    writer.EndObject();
}

std::string decodedQuoteJson(const DecodedQuote& quote)
{
    rapidjson::StringBuffer buffer;
    json::Writer writer(buffer);
    writer.StartObject();
    decodedQuoteMembers(writer, quote);
    writer.EndObject();
    return json::finished(buffer);
}

} // namespace movra::zuv::host
