#pragma once

#include "attestationparsers/json/IsoDate.h"

#include <rapidjson/document.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace movra::zuv::tolm::parser::json {

using Bytes = std::vector<uint8_t>;

// A getter's result: the value and whether the member was present and acceptable. When ok is false
// the value is the empty or zero value of its type.
template <typename T>
struct FieldResult {
    T value{};
    bool ok = false;
};

// Owns one parsed JSON document (RapidJSON, UTF-8) and reads members of its objects. The document is
// only read, never changed. The getters never throw and never stop the process: every access checks
// the JSON type first, so values of a wrong type only give ok false.
class JsonFieldReader {
public:
    // Objects and arrays nested deeper than this (the root object is depth 1) make parse() fail, so
    // that neither the recursive parser nor the compact writer can exhaust the stack. Real documents
    // nest five deep.
    static constexpr size_t MAX_NESTING_DEPTH = 64;

    JsonFieldReader() = default;
    JsonFieldReader(const JsonFieldReader&) = delete;
    JsonFieldReader& operator=(const JsonFieldReader&) = delete;

    // Parses text (up to its first NUL) with RapidJSON's default strict settings: no comments, no
    // trailing commas, no NaN or Infinity, nothing but whitespace after the root value, UTF-8 not
    // validated. True only when it parses and the root is an object; on false nothing can be read.
    bool parse(std::string_view text);

    // The root object's first member of this name, or nullptr (no such member, or no parsed root).
    const rapidjson::Value* getField(std::string_view name) const;

    // The root object; only meaningful after parse() returned true (otherwise a JSON null).
    const rapidjson::Value& getRoot() const { return document_; }

    // The first member of object with this name (same length and bytes), or nullptr when object is
    // not a JSON object or has no such member.
    static const rapidjson::Value* findMember(const rapidjson::Value& object, std::string_view name);

    // Typed getters: each fails (ok false) when object is not an object, has no member of this name,
    // or the member's value is not accepted.
    // A number written without fraction or exponent, in 0..4294967295.
    static FieldResult<uint32_t> getUintField(const rapidjson::Value& object, std::string_view name);
    // A number written without fraction or exponent, in -2147483648..2147483647.
    static FieldResult<int32_t> getIntField(const rapidjson::Value& object, std::string_view name);
    // A string; its characters as decoded by the parser (may hold NUL).
    static FieldResult<std::string> getStringField(const rapidjson::Value& object, std::string_view name);
    // A string of exactly length hexadecimal digits (0-9, a-f, A-F), decoded into length/2 bytes.
    // An odd length is always refused.
    static FieldResult<Bytes> getHexBytesField(const rapidjson::Value& object, std::string_view name, size_t length);
    // True when the member is a string accepted by parseIsoDate.
    static bool isDateField(const rapidjson::Value& object, std::string_view name);
    // The time value of a string accepted by parseIsoDate.
    static FieldResult<int64_t> getDateField(const rapidjson::Value& object, std::string_view name);
    // The normalised calendar time of a string accepted by parseIsoDate.
    static FieldResult<CalendarTime> getCalendarDateField(const rapidjson::Value& object, std::string_view name);
    // An array whose elements are all strings, in array order (an empty array gives an empty list).
    static FieldResult<std::vector<std::string>> getStringListField(const rapidjson::Value& object,
                                                                    std::string_view name);

private:
    rapidjson::Document document_;
    bool parsed_ = false;
};

// Decodes pairs of hexadecimal digits (first digit the high four bits). An odd length or any
// non-hexadecimal character gives the empty byte string; so does the empty text.
Bytes decodeHex(std::string_view text);

// The value written back by RapidJSON's default writer into a string buffer: no whitespace, members
// in parsed order (repeated names included), strings re-escaped minimally (\" \\ \b \t \n \f \r and
// \u00XX with upper-case digits for other control characters), integers in plain decimal, other
// numbers in the writer's shortest round-trip form. These are the bytes a document's signature
// covers.
Bytes serializeCompact(const rapidjson::Value& value);

} // namespace movra::zuv::tolm::parser::json
