#include "zuv/host/JsonInput.hpp"

#include <rapidjson/document.h>
#include <rapidjson/encodedstream.h>
#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <set>
#include <vector>

namespace movra::zuv::host {

namespace {

// The iterative parser keeps its own stack on the heap; stopping after the root lets the bytes that
// follow it be checked here, where a NUL byte does not pass for the end of the text.
constexpr unsigned PARSE_FLAGS = rapidjson::kParseIterativeFlag | rapidjson::kParseStopWhenDoneFlag;

// Forwards the parser's events to the document, and stops the parse (as a termination) at an object
// or array nested deeper than MAX_JSON_NESTING_DEPTH or, when refused, at a member name already seen
// in its object. The grammar accepted is RapidJSON's.
class BoundedHandler {
public:
    BoundedHandler(rapidjson::Document& document, RepeatedMembers repeated) : document_(document), repeated_(repeated)
    {
    }

    bool Null() { return value() && document_.Null(); }
    bool Bool(bool b) { return value() && document_.Bool(b); }
    bool Int(int i) { return value() && document_.Int(i); }
    bool Uint(unsigned u) { return value() && document_.Uint(u); }
    bool Int64(int64_t i) { return value() && document_.Int64(i); }
    bool Uint64(uint64_t u) { return value() && document_.Uint64(u); }
    bool Double(double d) { return value() && document_.Double(d); }
    bool RawNumber(const char* text, rapidjson::SizeType length, bool copy)
    {
        return value() && document_.RawNumber(text, length, copy);
    }
    bool String(const char* text, rapidjson::SizeType length, bool copy)
    {
        return value() && document_.String(text, length, copy);
    }
    bool Key(const char* text, rapidjson::SizeType length, bool copy)
    {
        if (repeated_ == RepeatedMembers::Refused) {
            Open& object = open_.back();
            object.key.assign(text, length);
            if (!object.names.insert(object.key).second) {
                repeatedMember_ = pathTo(object.key);
                rootMember_ = open_.size() == 1 ? object.key : open_.front().key;
                return false;
            }
        }
        return document_.Key(text, length, copy);
    }
    bool StartObject() { return enter(true) && document_.StartObject(); }
    bool EndObject(rapidjson::SizeType memberCount)
    {
        open_.pop_back();
        return document_.EndObject(memberCount);
    }
    bool StartArray() { return enter(false) && document_.StartArray(); }
    bool EndArray(rapidjson::SizeType elementCount)
    {
        open_.pop_back();
        return document_.EndArray(elementCount);
    }

    // Whether the parse stopped at the nesting limit.
    bool tooDeep() const { return tooDeep_; }
    // The path of the member that appeared twice, when the parse stopped at one.
    const std::optional<std::string>& repeatedMember() const { return repeatedMember_; }
    // The root object's member that is or holds it.
    const std::string& rootMember() const { return rootMember_; }

private:
    // An object or array not yet closed: the names seen in an object and its latest member's name
    // (kept only when repeats are refused), or the number of an array's elements begun.
    struct Open {
        bool object = false;
        std::set<std::string, std::less<>> names;
        std::string key;
        size_t elements = 0;
    };

    // Counts a value begun inside an array, for the paths of what it holds.
    bool value()
    {
        if (!open_.empty() && !open_.back().object) {
            ++open_.back().elements;
        }
        return true;
    }

    bool enter(bool object)
    {
        value();
        if (open_.size() >= MAX_JSON_NESTING_DEPTH) {
            tooDeep_ = true;
            return false;
        }
        open_.push_back(Open{object, {}, {}, 0});
        return true;
    }

    // "a.b[2].name" for a member named name in the innermost open object.
    std::string pathTo(std::string_view name) const
    {
        std::string path;
        for (size_t i = 0; i + 1 < open_.size(); ++i) {
            if (open_[i].object) {
                path += (path.empty() ? "" : ".") + open_[i].key;
            } else {
                path += "[" + std::to_string(open_[i].elements - 1) + "]";
            }
        }
        return path + (path.empty() ? "" : ".") + std::string(name);
    }

    rapidjson::Document& document_;
    RepeatedMembers repeated_;
    std::vector<Open> open_;
    bool tooDeep_ = false;
    std::optional<std::string> repeatedMember_;
    std::string rootMember_;
};

bool isJsonWhiteSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

} // namespace

std::string JsonInputProblem::describe(std::string_view subject) const
{
    std::string text(subject);
    switch (kind) {
    case Kind::NotJson:
        text += " is not JSON: " + detail;
        break;
    case Kind::TooDeep:
        text += " nests objects and arrays deeper than " + std::to_string(MAX_JSON_NESTING_DEPTH) + " levels";
        break;
    case Kind::RepeatedMember:
        text += " holds member \"" + member + "\" twice";
        break;
    case Kind::TrailingBytes:
        text += " goes on after its JSON value";
        break;
    }
    return text + " at offset " + std::to_string(offset);
}

std::optional<JsonInputProblem> parseJsonInput(std::string_view text, rapidjson::Document& document,
                                               RepeatedMembers repeated)
{
    rapidjson::MemoryStream bytes(text.data(), text.size());
    rapidjson::EncodedInputStream<rapidjson::UTF8<>, rapidjson::MemoryStream> stream(bytes);
    rapidjson::Reader reader;
    rapidjson::ParseResult result;
    bool tooDeep = false;
    std::optional<std::string> repeatedMember;
    std::string rootMember;
    auto generator = [&](rapidjson::Document& target) {
        BoundedHandler handler(target, repeated);
        result = reader.Parse<PARSE_FLAGS>(stream, handler);
        tooDeep = handler.tooDeep();
        repeatedMember = handler.repeatedMember();
        rootMember = handler.rootMember();
        return !result.IsError();
    };
    // A fresh document with its own allocator replaces the one given, so that nothing of an earlier
    // value is kept.
    rapidjson::Document parsed;
    parsed.Populate(generator);
    std::optional<JsonInputProblem> problem;
    if (result.IsError()) {
        problem = JsonInputProblem{JsonInputProblem::Kind::NotJson, result.Offset(), {}, {}, {}};
        if (tooDeep) {
            problem->kind = JsonInputProblem::Kind::TooDeep;
        } else if (repeatedMember) {
            problem->kind = JsonInputProblem::Kind::RepeatedMember;
            problem->member = std::move(*repeatedMember);
            problem->rootMember = std::move(rootMember);
        } else {
            problem->detail = rapidjson::GetParseError_En(result.Code());
        }
    } else {
        size_t end = stream.Tell();
        while (end < text.size() && isJsonWhiteSpace(text[end])) {
            ++end;
        }
        if (end < text.size()) {
            problem = JsonInputProblem{JsonInputProblem::Kind::TrailingBytes, end, {}, {}, {}};
        }
    }
    if (problem) {
        parsed.SetNull();
    }
    document.Swap(parsed);
    return problem;
}

} // namespace movra::zuv::host
