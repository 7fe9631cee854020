/*
 * Turns a request body into a VerifyRequest, or into a RequestProblem that names the member at
 * fault. A JSON body is parsed whole, then its members are checked one by one in body order, and
 * the first fault ends the work. A policy member is written back to text so that the policy file
 * parser can read it. A raw body is taken as the quote, with the other fields left unset.
 */
#include "VerifyRequest.h"

#include "Base64.h"
#include "zuv/host/JsonInput.hpp"
#include "zuv/host/UtcDate.hpp"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <cctype>

namespace movra::zuv::verifyd {

namespace {

using Parsed = std::variant<VerifyRequest, RequestProblem>;

// True for an empty text too, so the caller tests for that first. The cast is needed because
// isxdigit is undefined for a negative char.
bool isHex(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

// The policy object as a policy file: "version" added when left out, then the host's parser.
std::variant<appraisal::AppraisalPolicy, RequestProblem> parsePolicyMember(const rapidjson::Value& value)
{
    if (!value.IsObject()) {
        return RequestProblem{"policy", "expected an object of policy members"};
    }
    // The value is const and belongs to the request's document, so the version is added to a deep
    // copy with its own allocator. A version already given is kept for the parser to judge.
    rapidjson::Document copy;
    copy.CopyFrom(value, copy.GetAllocator());
    if (!copy.HasMember("version")) {
        copy.AddMember("version", appraisal::POLICY_VERSION, copy.GetAllocator());
    }
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    copy.Accept(writer);
    auto policy = appraisal::parsePolicyJson(std::string_view(buffer.GetString(), buffer.GetSize()));
    if (!policy.ok()) {
        return RequestProblem{"policy", policy.error().message};
    }
    return std::move(policy).value();
}

} // namespace

Parsed parseJsonRequest(std::string_view body)
{
    rapidjson::Document document;
    // With repeated members refused here, the loop below sees each name at most once, and no later
    // value can replace an earlier one.
    if (const auto problem = host::parseJsonInput(body, document, host::RepeatedMembers::Refused)) {
        return RequestProblem{problem->rootMember, problem->describe("the body")};
    }
    if (!document.IsObject()) {
        return RequestProblem{"", "the body must be a JSON object"};
    }
    VerifyRequest request;
    bool haveQuote = false;
    // Through the const object: clang finds the mutable member iterators' comparison ambiguous in C++20.
    const rapidjson::Document& members = document;
    for (const auto& member : members.GetObject()) {
        const std::string_view name(member.name.GetString(), member.name.GetStringLength());
        const rapidjson::Value& value = member.value;
        if (name == "quote") {
            if (!value.IsString()) {
                return RequestProblem{"quote", "expected the quote as a base64 string"};
            }
            auto bytes = decodeBase64(std::string_view(value.GetString(), value.GetStringLength()));
            if (!bytes) {
                return RequestProblem{"quote", "not padded standard base64, or empty"};
            }
            request.quote = std::move(*bytes);
            haveQuote = true;
        } else if (name == "nonce") {
            const std::string_view text =
                value.IsString() ? std::string_view(value.GetString(), value.GetStringLength()) : std::string_view();
            // The limit of 128 digits is 64 bytes. The text abc fails on its odd length, 3; a JSON
            // number fails because it is not a string.
            if (!value.IsString() || text.empty() || text.size() % 2 != 0 || text.size() > MAX_NONCE_HEX_DIGITS ||
                !isHex(text)) {
                return RequestProblem{"nonce", "expected 2 to 128 hex digits, an even number"};
            }
            request.nonce = std::string(text);
        } else if (name == "checkDate") {
            const auto date = value.IsString()
                                  ? host::parseUtcDate(std::string_view(value.GetString(), value.GetStringLength()))
                                  : std::nullopt;
            if (!date) {
                return RequestProblem{"checkDate", "expected a date YYYY-MM-DDThh:mm:ssZ"};
            }
            request.checkDate = *date;
        } else if (name == "policy") {
            auto policy = parsePolicyMember(value);
            if (auto* problem = std::get_if<RequestProblem>(&policy)) {
                return std::move(*problem);
            }
            request.policy = std::move(std::get<appraisal::AppraisalPolicy>(policy));
        } else {
            return RequestProblem{std::string(name),
                                  "unknown member; the members are quote, nonce, checkDate and policy"};
        }
    }
    // Tested after the loop, so a fault in a member that is present is reported first: a body
    // holding only the nonce abc names nonce, not quote.
    if (!haveQuote) {
        return RequestProblem{"quote", "missing"};
    }
    return request;
}

// Copies the bytes without looking at their format; only an empty body is refused here.
Parsed parseRawQuoteRequest(std::string_view body)
{
    if (body.empty()) {
        return RequestProblem{"quote", "the body is empty"};
    }
    VerifyRequest request;
    request.quote.assign(body.begin(), body.end());
    return request;
}

} // namespace movra::zuv::verifyd
