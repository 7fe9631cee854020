#include "RequestLog.h"

#include "zuv/host/UtcDate.hpp"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cmath>
#include <ctime>

namespace movra::zuv::verifyd {

namespace {

using JsonWriter = rapidjson::Writer<rapidjson::StringBuffer>;

void member(JsonWriter& writer, std::string_view key, std::string_view value)
{
    writer.String(key.data(), static_cast<rapidjson::SizeType>(key.size()));
    writer.String(value.data(), static_cast<rapidjson::SizeType>(value.size()));
}

void startLine(JsonWriter& writer)
{
    writer.StartObject();
    member(writer, "time", host::formatUtcDate(static_cast<int64_t>(std::time(nullptr))));
}

} // namespace

// One write of the whole line: standard error writes each insertion at once, and the lock is held
// by every thread that logs.
void RequestLog::writeLine(std::string_view line)
{
    const std::lock_guard lock(mutex_);
    out_.write(line.data(), static_cast<std::streamsize>(line.size()));
    out_.flush();
}

void RequestLog::write(const LoggedRequest& request)
{
    rapidjson::StringBuffer buffer;
    JsonWriter writer(buffer);
    startLine(writer);
    member(writer, "method", request.method);
    member(writer, "endpoint", request.endpoint);
    writer.Key("status");
    writer.Uint(request.status);
    if (!request.decision.empty()) {
        member(writer, "decision", request.decision);
    }
    writer.Key("durationMs");
    writer.Double(std::round(request.seconds * 1e6) / 1e3);
    writer.EndObject();
    buffer.Put('\n');
    writeLine({buffer.GetString(), buffer.GetSize()});
}

void RequestLog::event(std::string_view text)
{
    rapidjson::StringBuffer buffer;
    JsonWriter writer(buffer);
    startLine(writer);
    member(writer, "event", text);
    writer.EndObject();
    buffer.Put('\n');
    writeLine({buffer.GetString(), buffer.GetSize()});
}

} // namespace movra::zuv::verifyd
