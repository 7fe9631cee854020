// Reading a policy file (the members are listed above parsePolicyJson in AppraisalPolicy.hpp).
#include "host/Guarded.h"
#include "zuv/appraisal/AppraisalPolicy.hpp"
#include "zuv/host/JsonInput.hpp"

#include <rapidjson/document.h>

#include <algorithm>
#include <functional>
#include <set>

namespace movra::zuv::appraisal {

namespace {

using JsonValue = rapidjson::Value;

std::string memberError(std::string_view name, std::string_view problem)
{
    return "policy member '" + std::string(name) + "': " + std::string(problem);
}

std::string_view textOf(const JsonValue& value)
{
    return std::string_view(value.GetString(), value.GetStringLength());
}

// A string member parsed by one of the option value parsers.
template <typename T>
host::Result<T> stringMember(std::string_view name, const JsonValue& value,
                             host::Result<T> (*parse)(std::string_view) noexcept)
{
    if (!value.IsString()) {
        return host::invalidArgument(memberError(name, "must be a string"));
    }
    host::Result<T> parsed = parse(textOf(value));
    if (!parsed.ok()) {
        return host::invalidArgument(memberError(name, parsed.error().message));
    }
    return parsed;
}

// A non-empty array of strings, each parsed by parse.
template <typename T>
host::Result<std::vector<T>> arrayMember(std::string_view name, const JsonValue& value,
                                         host::Result<T> (*parse)(std::string_view) noexcept)
{
    if (!value.IsArray() || value.Empty()) {
        return host::invalidArgument(memberError(name, "must be a non-empty array of strings"));
    }
    std::vector<T> items;
    for (rapidjson::SizeType i = 0; i < value.Size(); ++i) {
        const std::string item = std::string(name) + "[" + std::to_string(i) + "]";
        if (!value[i].IsString()) {
            return host::invalidArgument(memberError(item, "must be a string"));
        }
        host::Result<T> parsed = parse(textOf(value[i]));
        if (!parsed.ok()) {
            return host::invalidArgument(memberError(item, parsed.error().message));
        }
        items.push_back(std::move(parsed).value());
    }
    return items;
}

host::Result<uint16_t> svnMember(std::string_view name, const JsonValue& value)
{
    if (!value.IsUint64() || value.GetUint64() > 0xFFFFu) {
        return host::invalidArgument(memberError(name, "must be an integer from 0 to 65535"));
    }
    return static_cast<uint16_t>(value.GetUint64());
}

// Stores a member's parsed value into the policy, or gives the error.
template <typename T, typename Target>
std::optional<host::Error> store(host::Result<T> parsed, Target& target)
{
    if (!parsed.ok()) {
        return parsed.error();
    }
    target = std::move(parsed).value();
    return std::nullopt;
}

std::optional<host::Error> readMember(std::string_view name, const JsonValue& value, AppraisalPolicy& policy)
{
    if (name == "version") {
        if (!value.IsInt64() || value.GetInt64() != POLICY_VERSION) {
            return host::invalidArgument(memberError(name, "must be the integer 1"));
        }
        return std::nullopt;
    }
    if (name == "mrEnclave") {
        return store(arrayMember(name, value, &parseMeasurementValue), policy.mrEnclave);
    }
    if (name == "mrSigner") {
        return store(arrayMember(name, value, &parseMeasurementValue), policy.mrSigner);
    }
    if (name == "isvProdId") {
        return store(svnMember(name, value), policy.isvProdId);
    }
    if (name == "minIsvSvn") {
        return store(svnMember(name, value), policy.minIsvSvn);
    }
    if (name == "attributes") {
        return store(stringMember(name, value, &parseAttributesValue), policy.attributes);
    }
    if (name == "miscSelect") {
        return store(stringMember(name, value, &parseMiscSelectValue), policy.miscSelect);
    }
    if (name == "reportData") {
        return store(stringMember(name, value, &parseReportDataValue), policy.reportData);
    }
    if (name == "acceptVerdicts") {
        return store(arrayMember(name, value, &parseAcceptedVerdict), policy.acceptVerdicts);
    }
    if (name == "allowExpiredCollateral") {
        if (!value.IsBool()) {
            return host::invalidArgument(memberError(name, "must be true or false"));
        }
        policy.allowExpiredCollateral = value.GetBool();
        return std::nullopt;
    }
    return host::invalidArgument(memberError(name, "unknown member"));
}

} // namespace

host::Result<AppraisalPolicy> parsePolicyJson(std::string_view text) noexcept
{
    return host::guarded<AppraisalPolicy>([&]() -> host::Result<AppraisalPolicy> {
        rapidjson::Document document;
        if (const auto problem = host::parseJsonInput(text, document)) {
            return host::invalidArgument(problem->describe("the policy"));
        }
        if (!document.IsObject()) {
            return host::invalidArgument("the policy must be a JSON object");
        }
        AppraisalPolicy policy;
        std::set<std::string, std::less<>> seen;
        // Const iterators: comparing RapidJSON's mutable member iterators is ambiguous in C++20.
        const rapidjson::Document& members = document;
        for (auto member = members.MemberBegin(); member != members.MemberEnd(); ++member) {
            const std::string_view name = textOf(member->name);
            if (!seen.emplace(name).second) {
                return host::invalidArgument(memberError(name, "appears twice"));
            }
            if (auto error = readMember(name, member->value, policy)) {
                return std::move(*error);
            }
        }
        if (!seen.contains("version")) {
            return host::invalidArgument(memberError("version", "missing (a policy file states \"version\": 1)"));
        }
        return policy;
    });
}

} // namespace movra::zuv::appraisal
