/*
 * Writes the log as JSON objects, one to a line, each starting with the time. A line is built
 * whole in a local buffer and then handed to writeLine, the one place that takes the lock, so
 * threads wait for each other's output but not for each other's formatting. write records
 * requests, settings records the options, and event with its short forms records the rest. The
 * detail level decides which request lines appear and whether the settings do.
 */
#include "RequestLog.h"

#include "ServiceOptions.h"
#include "appraisal/collateral/Download.h"
#include "zuv/host/UtcDate.hpp"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cmath>
#include <cstdint>
#include <ctime>
#include <string>

namespace movra::zuv::verifyd {

namespace {

using JsonWriter = rapidjson::Writer<rapidjson::StringBuffer>;

void member(JsonWriter& writer, std::string_view key, std::string_view value)
{
    writer.String(key.data(), static_cast<rapidjson::SizeType>(key.size()));
    writer.String(value.data(), static_cast<rapidjson::SizeType>(value.size()));
}

// Narrower unsigned settings widen to this overload; signed ones are cast by the caller.
void member(JsonWriter& writer, std::string_view key, uint64_t value)
{
    writer.String(key.data(), static_cast<rapidjson::SizeType>(key.size()));
    writer.Uint64(value);
}

// Leaves the object open: the caller adds its members, closes it and appends the newline.
void startLine(JsonWriter& writer)
{
    writer.StartObject();
    member(writer, "time", host::formatUtcDate(static_cast<int64_t>(std::time(nullptr))));
}

// HOST:PORT as --listen takes it, an IPv6 host in brackets.
std::string listenText(const ServiceOptions& options)
{
    const bool v6 = options.host.find(':') != std::string::npos;
    return (v6 ? "[" + options.host + "]" : options.host) + ":" + std::to_string(options.port);
}

constexpr unsigned SERVER_ERROR = 500;

} // namespace

// One write of the whole line: standard error writes each insertion at once, and the lock is held
// by every thread that logs.
void RequestLog::writeLine(std::string_view line)
{
    const std::lock_guard lock(mutex_);
    out_.write(line.data(), static_cast<std::streamsize>(line.size()));
    // Flushed per line, so that a line does not wait in a buffered stream for the next one.
    out_.flush();
}

void RequestLog::write(const LoggedRequest& request)
{
    // Quiet keeps only the service's own failures: a 503 is logged, a 404 or 400 is not.
    if (detail_ == LogDetail::Quiet && request.status < SERVER_ERROR) {
        return;
    }
    rapidjson::StringBuffer buffer;
    JsonWriter writer(buffer);
    startLine(writer);
    member(writer, "method", request.method);
    member(writer, "endpoint", request.endpoint);
    writer.Key("status");
    writer.Uint(request.status);
    member(writer, "requestId", request.requestId);
    // Present only when the client's id was turned down; requestId above is then the one made in
    // its place.
    if (!request.requestIdRefused.empty()) {
        member(writer, "requestIdRefused", request.requestIdRefused);
    }
    member(writer, "client", request.client);
    // The audit may be null. Its two parts are tested separately, since a refused quote can have a
    // known platform and no decision, and an appraised one can lack the platform.
    if (const AppraisalAudit* audit = request.audit) {
        if (!audit->fmspc.empty()) {
            member(writer, "fmspc", audit->fmspc);
            member(writer, "caType", audit->caType);
        }
        if (audit->appraised) {
            member(writer, "decision", audit->decision);
            writer.Key("reasons");
            writer.StartArray();
            for (const std::string& code : audit->reasons) {
                writer.String(code.data(), static_cast<rapidjson::SizeType>(code.size()));
            }
            writer.EndArray();
            // Written as null when the request named no policy, so that every line with a decision
            // has this member.
            writer.Key("policyId");
            if (audit->policyId) {
                writer.String(audit->policyId->data(), static_cast<rapidjson::SizeType>(audit->policyId->size()));
            } else {
                writer.Null();
            }
        }
    }
    writer.Key("durationMs");
    // Rounds to whole microseconds and shows them as milliseconds: 0.0123456 s becomes 12346
    // microseconds, then 12.346.
    writer.Double(std::round(request.seconds * 1e6) / 1e3);
    writer.EndObject();
    // Put straight into the buffer, since a newline is no part of the JSON value, and so written
    // together with the line.
    buffer.Put('\n');
    writeLine({buffer.GetString(), buffer.GetSize()});
}

// {"time":ISO,"event":eventName[,key:value]} and its newline.
void RequestLog::eventLine(std::string_view eventName, std::string_view key, std::string_view value)
{
    // An empty key means an event without a further member.
    if (key.empty()) {
        event(eventName, {});
        return;
    }
    const LogMember members[] = {{key, std::string(value)}};
    event(eventName, members);
}

void RequestLog::event(std::string_view text, std::span<const LogMember> members)
{
    rapidjson::StringBuffer buffer;
    JsonWriter writer(buffer);
    startLine(writer);
    member(writer, "event", text);
    for (const LogMember& entry : members) {
        const std::string_view key = entry.first;
        // The type held by the variant picks the member overload, so text is written quoted and a
        // count as a number.
        std::visit([&writer, key](const auto& shown) { member(writer, key, shown); }, entry.second);
    }
    writer.EndObject();
    buffer.Put('\n');
    writeLine({buffer.GetString(), buffer.GetSize()});
}

void RequestLog::event(std::string_view text)
{
    eventLine(text, {}, {});
}

void RequestLog::listening(std::string_view url)
{
    eventLine("listening", "url", url);
}

void RequestLog::error(std::string_view message)
{
    eventLine("error", "message", message);
}

void RequestLog::settings(const ServiceOptions& options, const std::filesystem::path& image)
{
    // Settings are written only at the Verbose level.
    if (detail_ != LogDetail::Verbose) {
        return;
    }
    rapidjson::StringBuffer buffer;
    JsonWriter writer(buffer);
    startLine(writer);
    member(writer, "event", "settings");
    member(writer, "listen", listenText(options));
    member(writer, "store", options.store.string());
    member(writer, "enclave", image.string());
    // An option that was not given is shown by a word, here and in the next two members, so the
    // member is there in any case.
    member(writer, "policy", options.policyFile ? options.policyFile->string() : std::string("default"));
    member(writer, "policyDir", options.policyDir ? options.policyDir->string() : std::string("none"));
    member(writer, "sessions", options.redis ? options.redis->url() : std::string("process"));
    member(writer, "sessionLifetimeSeconds", options.sessionLifetimeSeconds);
    member(writer, "maxSessions", options.maxSessions);
    member(writer, "threads", options.threads);
    member(writer, "workers", options.workers);
    member(writer, "maxBody", options.maxBody);
    member(writer, "maxHeader", options.maxHeader);
    member(writer, "maxConnections", options.maxConnections);
    member(writer, "maxInFlight", options.maxInFlight);
    member(writer, "fmspcCacheEntries", options.fmspcCacheEntries);
    // Booleans go through the writer directly: member would convert them to an integer and write 1
    // or 0.
    writer.Key("verifyCache");
    writer.Bool(options.verifyCache);
    member(writer, "readTimeoutSeconds", options.readTimeoutSeconds);
    member(writer, "writeTimeoutSeconds", options.writeTimeoutSeconds);
    member(writer, "idleTimeoutSeconds", options.idleTimeoutSeconds);
    member(writer, "drainTimeoutSeconds", options.drainTimeoutSeconds);
    writer.Key("tls");
    writer.Bool(options.tlsCert.has_value());
    writer.Key("signedResults");
    // Tells whether there are signing keys, and the next member how many, without saying where
    // they are kept.
    writer.Bool(!options.signingKeys.empty());
    member(writer, "publishedKeys", options.signingKeys.size());
    member(writer, "resultLifetimeSeconds", static_cast<uint64_t>(options.resultLifetimeSeconds));
    member(writer, "earProfile", appraisal::earProfileName(options.earProfile));
    // These members appear only when a collateral service is set, as they mean nothing without
    // one.
    if (const CollateralUpkeep& upkeep = options.upkeep; upkeep.from) {
        member(writer, "collateralService", collateral::shownUrl(*upkeep.from));
        member(writer, "fetchTimeoutSeconds", upkeep.fetchTimeoutSeconds);
        member(writer, "negativeCacheSeconds", upkeep.negativeCacheSeconds);
        member(writer, "refreshIntervalSeconds", upkeep.refreshIntervalSeconds);
        member(writer, "refreshMarginSeconds", static_cast<uint64_t>(upkeep.refreshMarginSeconds));
    }
    writer.EndObject();
    buffer.Put('\n');
    writeLine({buffer.GetString(), buffer.GetSize()});
}

} // namespace movra::zuv::verifyd
