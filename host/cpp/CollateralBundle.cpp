#include "CollateralBundle.h"

#include "CollateralForms.h"
#include "zuv/host/Files.hpp"
#include "zuv/host/JsonInput.hpp"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>

namespace movra::zuv::host {

namespace {

Error malformed(const std::filesystem::path& bundle, const std::string& what)
{
    return Error{ErrorKind::FileUnreadable, 0, bundle.string() + ": " + what};
}

std::string compactJson(const rapidjson::Value& value)
{
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    value.Accept(writer);
    return std::string(buffer.GetString(), buffer.GetSize());
}

// One member's text: a string, or for a document its JSON object written compactly.
Result<std::string> memberText(const std::filesystem::path& bundle, const rapidjson::Value& value, size_t index)
{
    const std::string name = std::string("member \"") + COLLATERAL_BUNDLE_NAMES[index] + "\"";
    const CollateralItemKind kind = collateralItemKind(index);
    if (value.IsObject() && kind == CollateralItemKind::Document) {
        return compactJson(value);
    }
    if (!value.IsString()) {
        return malformed(bundle, name + (kind == CollateralItemKind::Document ? " is neither a string nor an object"
                                                                              : " is not a string"));
    }
    const std::string_view text(value.GetString(), value.GetStringLength());
    if (const size_t nul = text.find('\0'); nul != std::string_view::npos) {
        return Error{ErrorKind::TextHoldsNul, 0,
                     bundle.string() + ": " + name + " holds a NUL byte at offset " + std::to_string(nul)};
    }
    return std::string(text);
}

// A bundle named by a path that is not a regular file is refused before it is opened (opening a
// FIFO with no writer blocks), unless the path is the standard input (/dev/stdin, /dev/fd/0), which
// is read to its end. A path that cannot be examined is left to readFileBytes to report.
std::optional<Error> notARegularFile(const std::filesystem::path& bundle)
{
    struct stat named {};
    if (::stat(bundle.c_str(), &named) != 0 || S_ISREG(named.st_mode)) {
        return std::nullopt;
    }
    struct stat input {};
    if (::fstat(STDIN_FILENO, &input) == 0 && input.st_dev == named.st_dev && input.st_ino == named.st_ino) {
        return std::nullopt;
    }
    return malformed(bundle, "not a regular file; a collateral bundle must be a file, or the standard input");
}

} // namespace

// The bundle, one JSON object:
//   { "pck_crl_issuer_chain": PEM, "root_ca_crl": PEM, "pck_crl": PEM, "tcb_info_issuer_chain": PEM,
//     "tcb_info": JSON text or object, "qe_identity_issuer_chain": PEM, "qe_identity": JSON text or object }
Result<Collateral> parseCollateralBundle(std::span<const uint8_t> bytes, const std::filesystem::path& bundle) noexcept
{
    try {
        rapidjson::Document document;
        if (const auto problem =
                parseJsonInput(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), document)) {
            return malformed(bundle, problem->describe("the collateral bundle"));
        }
        if (!document.IsObject()) {
            return malformed(bundle, "a collateral bundle is a JSON object");
        }
        // Const iterators: comparing RapidJSON's mutable member iterators is ambiguous in C++20.
        const rapidjson::Document& members = document;
        for (auto member = members.MemberBegin(); member != members.MemberEnd(); ++member) {
            const std::string_view name(member->name.GetString(), member->name.GetStringLength());
            if (std::none_of(std::begin(COLLATERAL_BUNDLE_NAMES), std::end(COLLATERAL_BUNDLE_NAMES),
                             [name](const char* known) { return name == known; })) {
                return malformed(bundle, "unknown member \"" + std::string(name) + "\"");
            }
        }
        Collateral collateral;
        const auto items = collateralItems(collateral);
        for (size_t i = 0; i < items.size(); ++i) {
            const auto member = members.FindMember(COLLATERAL_BUNDLE_NAMES[i]);
            if (member == members.MemberEnd()) {
                return malformed(bundle, std::string("the collateral bundle lacks member \"") +
                                             COLLATERAL_BUNDLE_NAMES[i] + "\"");
            }
            Result<std::string> text = memberText(bundle, member->value, i);
            if (!text.ok()) {
                return text.error();
            }
            *items[i] = std::move(text).value();
        }
        return collateral;
    } catch (const std::bad_alloc&) {
        return Error{ErrorKind::OutOfMemory, 0, "out of memory"};
    } catch (...) {
        return Error{ErrorKind::FileUnreadable, 0, "cannot read the collateral bundle"};
    }
}

Result<Collateral> loadCollateralBundle(const std::filesystem::path& bundle) noexcept
{
    try {
        if (auto refused = notARegularFile(bundle)) {
            return *refused;
        }
        const Result<std::vector<uint8_t>> bytes = readFileBytes(bundle);
        if (!bytes.ok()) {
            return bytes.error();
        }
        return parseCollateralBundle(bytes.value(), bundle);
    } catch (const std::bad_alloc&) {
        return Error{ErrorKind::OutOfMemory, 0, "out of memory"};
    } catch (...) {
        return Error{ErrorKind::FileUnreadable, 0, "cannot read the collateral bundle"};
    }
}

} // namespace movra::zuv::host
