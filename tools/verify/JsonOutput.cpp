/*
 * Writes results and failures as JSON text ending in a newline, so each output is a complete line.
 * The verify result comes ready-made from the appraisal library, while the FMSPC answer and the
 * failure object are written member by member through the small helpers, which expect an object to
 * be open.
 */
#include "JsonOutput.h"

#include "ExitCodes.h"
#include "zuv/host/HexText.hpp"
#include "zuv/host/Names.hpp"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace movra::zuv::tools::verify {

namespace {

using JsonWriter = rapidjson::Writer<rapidjson::StringBuffer>;

// The length is passed along because a string_view need not end in a NUL; the writer does the JSON
// escaping.
void text(JsonWriter& writer, std::string_view value)
{
    writer.String(value.data(), static_cast<rapidjson::SizeType>(value.size()));
}

void member(JsonWriter& writer, std::string_view key, std::string_view value)
{
    text(writer, key);
    text(writer, value);
}

void member(JsonWriter& writer, std::string_view key, uint64_t value)
{
    text(writer, key);
    writer.Uint64(value);
}

// Has its own name because, as an overload of member(), it would make a call with an int
// ambiguous: int converts equally well to int64_t and uint64_t.
void signedMember(JsonWriter& writer, std::string_view key, int64_t value)
{
    text(writer, key);
    writer.Int64(value);
}

std::string finished(const rapidjson::StringBuffer& buffer)
{
    return std::string(buffer.GetString(), buffer.GetSize()) + "\n";
}

} // namespace

host::Result<std::string> formatVerifyAsJson(const VerifySummary& summary)
{
    auto json = appraisal::buildResultJson(summary.appraisal);
    if (!json.ok()) {
        // The error is handed on unchanged; value() is reached only once ok() holds.
        return json;
    }
    return std::move(json).value() + "\n";
}

std::string formatFmspcAsJson(const FmspcSummary& summary)
{
    rapidjson::StringBuffer buffer;
    JsonWriter writer(buffer);
    writer.StartObject();
    member(writer, "command", "fmspc");
    member(writer, "quote", summary.quotePath);
    member(writer, "enclaveImage", summary.imagePath);
    member(writer, "fmspc", host::toHex(summary.answer.fmspc));
    member(writer, "caType", summary.answer.caType);
    signedMember(writer, "exitCode", EXIT_ACCEPTED);
    writer.EndObject();
    return finished(buffer);
}

std::string formatFailureAsJson(const FailureSummary& summary)
{
    rapidjson::StringBuffer buffer;
    JsonWriter writer(buffer);
    writer.StartObject();
    member(writer, "command", summary.command);
    text(writer, "error");
    writer.StartObject();
    member(writer, "kind", host::errorKindName(summary.error.kind));
    member(writer, "code", summary.error.code);
    text(writer, "codeName");
    // The kind decides which table names the code, as the same number means different things in
    // each. The "codeName" key is already written, so every branch must write exactly one value;
    // kinds without a table write null, which keeps the key present.
    switch (summary.error.kind) {
    case host::ErrorKind::ImageNotLoaded:
        text(writer, host::hostResultName(static_cast<int>(summary.error.code)));
        break;
    case host::ErrorKind::CallFailed:
        text(writer, host::callStatusName(summary.error.code));
        break;
    case host::ErrorKind::EnclaveFailed:
        text(writer, host::enclaveErrorName(summary.error.code));
        break;
    default:
        writer.Null();
        break;
    }
    member(writer, "message", summary.error.message);
    writer.EndObject();
    signedMember(writer, "exitCode", summary.exitCode);
    writer.EndObject();
    return finished(buffer);
}

} // namespace movra::zuv::tools::verify
