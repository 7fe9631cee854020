/*
 * Turns one line of a batch into a BatchRequest, or into an error that carries the request's id
 * once that has been read. parseBatchRequest parses the JSON and hands the object to a
 * RequestReader, which fills its one request_ member by member and stops at the first problem. The
 * id comes before everything else, because each error the reader gives repeats it. An inline quote
 * is decoded here, while a quote given by path stays a path and its file is not opened.
 */
#include "BatchRequest.h"

#include "QuoteForm.h"
#include "zuv/host/HexText.hpp"
#include "zuv/host/JsonInput.hpp"
#include "zuv/host/UtcDate.hpp"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "zuv/JarnTypes.h"

#include <algorithm>
#include <array>

namespace movra::zuv::tools::verify {

namespace {

// read() refuses a name that is not in this list, so a new member has to be added here as well as
// to the code that reads it.
constexpr std::array<std::string_view, 8> REQUEST_MEMBERS = {"id",    "quotePath", "quoteBase64", "collateral",
                                                             "store", "nonce",     "checkDate",   "policy"};

// Drops the white space between tokens, so {"a": 1} comes back as {"a":1} and the id fits into a
// one-line result.
std::string compactJson(const rapidjson::Value& value)
{
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    value.Accept(writer);
    return std::string(buffer.GetString(), buffer.GetSize());
}

const rapidjson::Value* member(const rapidjson::Value& object, const char* name)
{
    // A member whose value is JSON null is still found: "id": null is echoed as null, and "nonce":
    // null is an error, not an absent nonce.
    const auto found = object.FindMember(name);
    return found == object.MemberEnd() ? nullptr : &found->value;
}

// The string member name, or an error naming it when it is there but not a non-empty string.
std::variant<std::optional<std::string>, std::string> stringMember(const rapidjson::Value& object, const char* name)
{
    // The alternative held tells the outcome: an optional is the value, empty when the member is
    // absent, and a plain string is the error message.
    const rapidjson::Value* value = member(object, name);
    if (value == nullptr) {
        return std::optional<std::string>();
    }
    // An empty string is refused, not taken as absent, so "store": "" cannot stand beside a
    // "collateral" unnoticed.
    if (!value->IsString() || value->GetStringLength() == 0) {
        return std::string("\"") + name + "\" must be a non-empty string";
    }
    return std::optional<std::string>(std::string(value->GetString(), value->GetStringLength()));
}

// Good for a single read(): it refers to the parsed object, which must outlive it, and moves its
// request_ out on success.
class RequestReader {
public:
    explicit RequestReader(const rapidjson::Value& object) : object_(object) {}

    std::variant<BatchRequest, BatchRequestError> read()
    {
        if (const rapidjson::Value* id = member(object_, "id")) {
            request_.idJson = compactJson(*id);
        }
        // Without this check a misspelt "polcy" would be ignored and the quote judged by the
        // default policy.
        for (auto it = object_.MemberBegin(); it != object_.MemberEnd(); ++it) {
            const std::string_view name(it->name.GetString(), it->name.GetStringLength());
            if (std::find(REQUEST_MEMBERS.begin(), REQUEST_MEMBERS.end(), name) == REQUEST_MEMBERS.end()) {
                return fail("unknown member \"" + std::string(name) + "\"");
            }
        }
        std::optional<std::string> quoteBase64;
        std::optional<std::string> collateral;
        std::optional<std::string> store;
        std::optional<std::string> checkDate;
        for (auto [name, target] : {std::pair{"quotePath", &request_.quotePath}, std::pair{"quoteBase64", &quoteBase64},
                                    std::pair{"collateral", &collateral}, std::pair{"store", &store},
                                    std::pair{"nonce", &request_.nonceText}, std::pair{"checkDate", &checkDate}}) {
            auto value = stringMember(object_, name);
            if (const std::string* problem = std::get_if<std::string>(&value)) {
                return fail(*problem);
            }
            *target = std::get<std::optional<std::string>>(value);
        }
        // Equal flags mean that both members were given or neither was; both cases are refused.
        // The check of the collateral source below works the same way.
        if (request_.quotePath.has_value() == quoteBase64.has_value()) {
            return fail("give one of \"quotePath\" and \"quoteBase64\"");
        }
        if (collateral.has_value() == store.has_value()) {
            return fail("give one of \"collateral\" and \"store\"");
        }
        if (quoteBase64) {
            const std::span<const uint8_t> text(reinterpret_cast<const uint8_t*>(quoteBase64->data()),
                                                quoteBase64->size());
            auto quote = decodeQuote(text, QuoteFormat::Base64, "\"quoteBase64\"");
            if (!quote.ok()) {
                return fail(quote.error().message);
            }
            request_.quote = std::move(quote).value();
        }
        request_.fromStore = store.has_value();
        request_.collateralPath = store ? *store : *collateral;
        // The hex is only checked here; the request keeps the text as it was given, since that is
        // what the result echoes.
        if (request_.nonceText && !host::parseHex(*request_.nonceText, JARN_NONCE_SIZE)) {
            return fail("\"nonce\": expected 32 hex digits (16 bytes), got '" + *request_.nonceText + "'");
        }
        // "now" leaves checkDate empty, and the clock is then read when the request runs.
        // 1970-01-01T00:00:00Z is second 0 and is refused; one second later is accepted.
        if (checkDate && *checkDate != "now") {
            const std::optional<int64_t> date = host::parseUtcDate(*checkDate);
            if (!date || *date < 1) {
                return fail("\"checkDate\": expected YYYY-MM-DDThh:mm:ssZ (UTC) after 1970 or now, got '" + *checkDate +
                            "'");
            }
            request_.checkDate = *date;
        }
        return readPolicy();
    }

private:
    std::variant<BatchRequest, BatchRequestError> readPolicy()
    {
        const rapidjson::Value* policy = member(object_, "policy");
        if (policy == nullptr) {
            return std::move(request_);
        }
        if (!policy->IsObject()) {
            return fail("\"policy\" must be an object");
        }
        rapidjson::Document copy;
        // The caller's object is const, so "version" is added to a copy. A version that the
        // request does give is kept and left to the policy parser to judge.
        copy.CopyFrom(*policy, copy.GetAllocator());
        if (!copy.HasMember("version")) {
            copy.AddMember("version", appraisal::POLICY_VERSION, copy.GetAllocator());
        }
        const auto parsed = appraisal::parsePolicyJson(compactJson(copy));
        if (!parsed.ok()) {
            return fail("\"policy\": " + parsed.error().message);
        }
        request_.policy = parsed.value();
        return std::move(request_);
    }

    BatchRequestError fail(std::string message) { return BatchRequestError{request_.idJson, std::move(message)}; }

    const rapidjson::Value& object_;
    BatchRequest request_;
};

} // namespace

std::variant<BatchRequest, BatchRequestError> parseBatchRequest(std::string_view line)
{
    rapidjson::Document document;
    if (const auto problem = host::parseJsonInput(line, document, host::RepeatedMembers::Refused)) {
        // No object has been read at this point, so there is no id to give back.
        return BatchRequestError{std::nullopt, problem->describe("the line")};
    }
    if (!document.IsObject()) {
        return BatchRequestError{std::nullopt, "a request is a JSON object"};
    }
    return RequestReader(document).read();
}

} // namespace movra::zuv::tools::verify
