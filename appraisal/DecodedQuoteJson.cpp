#include "DecodedQuoteJson.h"

#include "zuv/host/HexText.hpp"

#include <cstdio>

namespace movra::zuv::appraisal {

namespace {

std::string hex32(uint32_t value)
{
    char digits[9];
    std::snprintf(digits, sizeof digits, "%08X", static_cast<unsigned>(value));
    return digits;
}

} // namespace

void decodedQuoteMembers(host::json::Writer& writer, const host::DecodedQuote& quote)
{
    host::json::text(writer, "header");
    writer.StartObject();
    host::json::member(writer, "version", quote.header.version);
    host::json::member(writer, "attestationKeyType", quote.header.attestationKeyType);
    host::json::member(writer, "qeSvn", quote.header.qeSvn);
    host::json::member(writer, "pceSvn", quote.header.pceSvn);
    host::json::member(writer, "qeVendorId", host::toHex(quote.header.qeVendorId));
    host::json::member(writer, "userData", host::toHex(quote.header.userData));
    writer.EndObject();
    host::json::text(writer, "body");
    writer.StartObject();
    host::json::member(writer, "cpuSvn", host::toHex(quote.body.cpuSvn));
    host::json::member(writer, "miscSelect", hex32(quote.body.miscSelect));
    host::json::member(writer, "attributes", host::toHex(quote.body.attributes));
    host::json::member(writer, "mrEnclave", host::toHex(quote.body.mrEnclave));
    host::json::member(writer, "mrSigner", host::toHex(quote.body.mrSigner));
    host::json::member(writer, "isvProdId", quote.body.isvProdId);
    host::json::member(writer, "isvSvn", quote.body.isvSvn);
    host::json::member(writer, "reportData", host::toHex(quote.body.reportData));
    writer.EndObject();
}

std::string decodedQuoteJson(const host::DecodedQuote& quote)
{
    rapidjson::StringBuffer buffer;
    host::json::Writer writer(buffer);
    writer.StartObject();
    decodedQuoteMembers(writer, quote);
    writer.EndObject();
    return host::json::finished(buffer);
}

} // namespace movra::zuv::appraisal
