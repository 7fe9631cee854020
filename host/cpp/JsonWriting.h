// The small RapidJSON writing steps that the host's JSON texts share.
#pragma once

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace movra::zuv::host::json {

using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

// The length is passed explicitly, so value needs no terminating NUL.
inline void text(Writer& writer, std::string_view value)
{
    writer.String(value.data(), static_cast<rapidjson::SizeType>(value.size()));
}

inline void member(Writer& writer, std::string_view key, std::string_view value)
{
    text(writer, key);
    text(writer, value);
}

// A negative number passed here would wrap, -1 becoming 18446744073709551615; signedMember keeps
// the sign.
inline void member(Writer& writer, std::string_view key, uint64_t value)
{
    text(writer, key);
    writer.Uint64(value);
}

inline void signedMember(Writer& writer, std::string_view key, int64_t value)
{
    text(writer, key);
    writer.Int64(value);
}

// As an overload named member this would capture string literals, because pointer to bool is a
// standard conversion and beats the one to string_view.
inline void boolMember(Writer& writer, std::string_view key, bool value)
{
    text(writer, key);
    writer.Bool(value);
}

// An empty optional writes neither key nor value; an empty string is still written.
inline void optionalMember(Writer& writer, std::string_view key, const std::optional<std::string>& value)
{
    if (value) {
        member(writer, key, *value);
    }
}

// A value that is already JSON text, written as it is.
inline void raw(Writer& writer, std::string_view key, std::string_view json, rapidjson::Type type)
{
    text(writer, key);
    writer.RawValue(json.data(), json.size(), type);
}

// Copies the text, so the result outlives the buffer. Call it after the outermost object is
// closed.
inline std::string finished(const rapidjson::StringBuffer& buffer)
{
    return std::string(buffer.GetString(), buffer.GetSize());
}

} // namespace movra::zuv::host::json
