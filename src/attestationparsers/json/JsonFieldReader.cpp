/*
 * Parses JSON text into a RapidJSON document and gives typed, checked access to its members.
 * Parser events pass through a handler that counts nesting before they build the document, and
 * parse() keeps the result only when the root is an object. The getters are static: each finds the
 * member by name, checks its JSON type and copies the value out, with dates going on to
 * parseIsoDate. Pointers from getField and findMember refer into the document instead, so they end
 * with the reader or its next parse(). serializeCompact turns a parsed value back into bytes.
 */
#include "attestationparsers/json/JsonFieldReader.h"

#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace movra::zuv::tolm::parser::json {

namespace {

// The strict settings: no comments, no trailing commas, no NaN or Infinity, no stop after the root.
static_assert(rapidjson::kParseDefaultFlags == rapidjson::kParseNoFlags,
              "RapidJSON's default parse settings must not be changed for this build");

// Forwards the parser's events to the document and stops the parse (as a parse failure) when
// objects and arrays nest deeper than the limit. The grammar accepted is unchanged.
class DepthLimitingHandler {
public:
    // Keeps a reference, so the document must outlive the handler; parse() creates the handler
    // inside the generator call for that reason.
    DepthLimitingHandler(rapidjson::Document& document, size_t maxDepth) : document_(document), maxDepth_(maxDepth) {}

    // In each event method a false result makes the reader stop with a termination error, so the
    // document's own answer is passed on unchanged.
    bool Null() { return document_.Null(); }
    bool Bool(bool b) { return document_.Bool(b); }
    bool Int(int i) { return document_.Int(i); }
    bool Uint(unsigned u) { return document_.Uint(u); }
    bool Int64(int64_t i) { return document_.Int64(i); }
    bool Uint64(uint64_t u) { return document_.Uint64(u); }
    bool Double(double d) { return document_.Double(d); }
    // The reader calls this only when numbers are parsed as strings, which the default flags do
    // not ask for, but its template needs the member to compile.
    bool RawNumber(const char* text, rapidjson::SizeType length, bool copy)
    {
        return document_.RawNumber(text, length, copy);
    }
    bool String(const char* text, rapidjson::SizeType length, bool copy)
    {
        return document_.String(text, length, copy);
    }
    bool Key(const char* text, rapidjson::SizeType length, bool copy) { return document_.Key(text, length, copy); }
    // enter() runs first, so an object that is too deep never reaches the document.
    bool StartObject() { return enter() && document_.StartObject(); }
    bool EndObject(rapidjson::SizeType memberCount)
    {
        // The reader sends an end event only after an accepted start event, so the unsigned depth
        // cannot drop below zero.
        --depth_;
        return document_.EndObject(memberCount);
    }
    bool StartArray() { return enter() && document_.StartArray(); }
    bool EndArray(rapidjson::SizeType elementCount)
    {
        --depth_;
        return document_.EndArray(elementCount);
    }

private:
    // With a limit of 64 the 64th nested level passes and the 65th returns false. A refused level
    // stays counted, which has no effect because the parse ends there.
    bool enter() { return ++depth_ <= maxDepth_; }

    rapidjson::Document& document_;
    size_t maxDepth_;
    size_t depth_ = 0;
};

// Gives 0..15, or -1 for any other character; callers must test for the negative value before
// shifting.
int hexDigitValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

std::string_view stringOf(const rapidjson::Value& value)
{
    return {value.GetString(), value.GetStringLength()};
}

} // namespace

bool JsonFieldReader::parse(std::string_view text)
{
    // The text ends at its first NUL; the parser reads a NUL-terminated copy.
    const std::string terminated(text.substr(0, text.find('\0')));
    // The stream only points into the copy above, which therefore has to live until the parse is
    // over. The document copies the strings it keeps.
    rapidjson::StringStream stream(terminated.c_str());
    rapidjson::Reader reader;
    bool parseOk = false;
    // Populate returns the document and not the outcome, so the generator records success in
    // parseOk. Returning false also tells Populate not to take over the partly built value.
    auto generator = [&](rapidjson::Document& target) {
        DepthLimitingHandler handler(target, MAX_NESTING_DEPTH);
        parseOk = !reader.Parse<rapidjson::kParseDefaultFlags>(stream, handler).IsError();
        return parseOk;
    };
    // A fresh document with its own allocator replaces the held one, so that a reader used again
    // does not accumulate the memory of earlier documents.
    rapidjson::Document document;
    document.Populate(generator);
    // Text such as [1] or 5 is valid JSON but fails here, because the root must be an object.
    parsed_ = parseOk && document.IsObject();
    if (!parsed_) {
        document.SetNull();
    }
    // The earlier document moves into the local variable and is freed on return, so pointers
    // obtained before this call must not be used afterwards.
    document_.Swap(document);
    return parsed_;
}

const rapidjson::Value* JsonFieldReader::getField(std::string_view name) const
{
    return parsed_ ? findMember(document_, name) : nullptr;
}

// A linear search in document order, so the first of several members with the same name wins.
const rapidjson::Value* JsonFieldReader::findMember(const rapidjson::Value& object, std::string_view name)
{
    if (!object.IsObject()) {
        return nullptr;
    }
    for (auto member = object.MemberBegin(); member != object.MemberEnd(); ++member) {
        // Member names are always strings in a parsed document.
        if (member->name.IsString() && stringOf(member->name) == name) {
            return &member->value;
        }
    }
    return nullptr;
}

// 5 is accepted; 5.0, 5e0, -1, "5" and 4294967296 are refused.
FieldResult<uint32_t> JsonFieldReader::getUintField(const rapidjson::Value& object, std::string_view name)
{
    // RapidJSON marks a number as unsigned only when it was written without fraction and exponent
    // and fits 32 bits unsigned.
    const rapidjson::Value* value = findMember(object, name);
    if (value == nullptr || !value->IsUint()) {
        return {};
    }
    return {value->GetUint(), true};
}

// 2147483648 is refused here although getUintField accepts it.
FieldResult<int32_t> JsonFieldReader::getIntField(const rapidjson::Value& object, std::string_view name)
{
    const rapidjson::Value* value = findMember(object, name);
    if (value == nullptr || !value->IsInt()) {
        return {};
    }
    return {value->GetInt(), true};
}

FieldResult<std::string> JsonFieldReader::getStringField(const rapidjson::Value& object, std::string_view name)
{
    const rapidjson::Value* value = findMember(object, name);
    if (value == nullptr || !value->IsString()) {
        return {};
    }
    return {std::string(stringOf(*value)), true};
}

// length counts digits, not bytes: 12 asks for 6 bytes.
FieldResult<Bytes> JsonFieldReader::getHexBytesField(const rapidjson::Value& object, std::string_view name,
                                                     size_t length)
{
    const rapidjson::Value* value = findMember(object, name);
    if (value == nullptr || !value->IsString()) {
        return {};
    }
    const std::string_view text = stringOf(*value);
    // An odd length could not be decoded: no caller asks for one, and it is refused.
    if (text.size() != length || length % 2 != 0) {
        return {};
    }
    // The digits are checked before decoding because decodeHex reports a bad digit as an empty
    // result, which could not be told apart from success here.
    for (const char c : text) {
        if (hexDigitValue(c) < 0) {
            return {};
        }
    }
    return {decodeHex(text), true};
}

// Runs the full date parse and drops the value, so true means that getDateField on the same member
// succeeds.
bool JsonFieldReader::isDateField(const rapidjson::Value& object, std::string_view name)
{
    return getCalendarDateField(object, name).ok;
}

// Callers must look at ok and not at the value: 1970-01-01T00:00:00Z is a valid date with time 0.
FieldResult<int64_t> JsonFieldReader::getDateField(const rapidjson::Value& object, std::string_view name)
{
    const rapidjson::Value* value = findMember(object, name);
    if (value == nullptr || !value->IsString()) {
        return {};
    }
    const IsoDateResult date = parseIsoDate(stringOf(*value));
    if (!date.ok) {
        return {};
    }
    return {date.time, true};
}

FieldResult<CalendarTime> JsonFieldReader::getCalendarDateField(const rapidjson::Value& object, std::string_view name)
{
    const rapidjson::Value* value = findMember(object, name);
    if (value == nullptr || !value->IsString()) {
        return {};
    }
    const IsoDateResult date = parseIsoDate(stringOf(*value));
    if (!date.ok) {
        return {};
    }
    return {date.calendar, true};
}

FieldResult<std::vector<std::string>> JsonFieldReader::getStringListField(const rapidjson::Value& object,
                                                                          std::string_view name)
{
    const rapidjson::Value* value = findMember(object, name);
    if (value == nullptr || !value->IsArray()) {
        return {};
    }
    std::vector<std::string> list;
    list.reserve(value->Size());
    // A single element that is not a string fails the whole list; the strings collected so far are
    // dropped.
    for (auto element = value->Begin(); element != value->End(); ++element) {
        if (!element->IsString()) {
            return {};
        }
        list.emplace_back(stringOf(*element));
    }
    return {std::move(list), true};
}

Bytes decodeHex(std::string_view text)
{
    if (text.size() % 2 != 0) {
        return {};
    }
    Bytes bytes;
    bytes.reserve(text.size() / 2);
    // The length is even at this point, so i + 1 stays inside the text. "7F" gives 7 << 4 | 15 =
    // 127.
    for (size_t i = 0; i < text.size(); i += 2) {
        const int high = hexDigitValue(text[i]);
        const int low = hexDigitValue(text[i + 1]);
        if (high < 0 || low < 0) {
            return {};
        }
        bytes.push_back(static_cast<uint8_t>(high << 4 | low));
    }
    return bytes;
}

Bytes serializeCompact(const rapidjson::Value& value)
{
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    value.Accept(writer);
    // The bytes are copied out because the buffer is destroyed on return. GetSize does not count
    // the terminating NUL.
    const auto* begin = reinterpret_cast<const uint8_t*>(buffer.GetString());
    return Bytes(begin, begin + buffer.GetSize());
}

} // namespace movra::zuv::tolm::parser::json
