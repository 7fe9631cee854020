/*
 * Reads dates, numbers and names out of collateral items: CRLs in PEM through OpenSSL, and signed
 * JSON documents through RapidJSON. The CRL functions each decode the text afresh with decodeCrl,
 * and the JSON ones go through readSignedObject, which parses the document and hands its signed
 * object to a small reader. unitDates picks between the two by the unit's kind. Whatever is absent
 * or malformed comes back as nullopt, and no signature is checked here, so a result is only what
 * the item says of itself.
 */
#include "appraisal/collateral/ItemFacts.h"

#include "opensslhelpers/OpensslText.h"
#include "opensslhelpers/OpensslTypes.h"
#include "zuv/host/JsonInput.hpp"
#include "zuv/host/UtcDate.hpp"

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <rapidjson/document.h>

#include <ctime>
#include <utility>

namespace movra::zuv::collateral {

namespace {

constexpr size_t UTC_DATE_LENGTH = 20;

// Null when the text does not decode. OpenSSL keeps its errors in a queue for each thread, so the
// queue is emptied here lest a later call on this thread take a leftover entry for its own
// failure.
openssl::X509CrlPtr decodeCrl(std::string_view pem)
{
    const openssl::BioPtr in = openssl::memoryBio(pem);
    openssl::X509CrlPtr crl(in ? PEM_read_bio_X509_CRL(in.get(), nullptr, nullptr, nullptr) : nullptr);
    ERR_clear_error();
    return crl;
}

std::optional<int64_t> secondsOf(const ASN1_TIME* time)
{
    std::tm broken{};
    // The null test matters because a CRL may lack a next update, and ASN1_TIME_to_tm takes null
    // to mean the current time: such a CRL would seem to have its next update now.
    if (time == nullptr || ASN1_TIME_to_tm(time, &broken) != 1) {
        return std::nullopt;
    }
    // timegm reads the broken-down time as UTC; mktime would shift it by the machine's time zone.
    return static_cast<int64_t>(timegm(&broken));
}

// The first member of that name, or null.
const rapidjson::Value* memberOf(const rapidjson::Value& object, std::string_view name)
{
    // The object must be a JSON object, which the callers check first. Names are compared with
    // their length, since a JSON string may hold a NUL, and of duplicate names the first counts.
    for (auto member = object.MemberBegin(); member != object.MemberEnd(); ++member) {
        if (member->name.IsString() &&
            std::string_view(member->name.GetString(), member->name.GetStringLength()) == name) {
            return &member->value;
        }
    }
    return nullptr;
}

// A date as the library reads one: "YYYY-MM-DDThh:mm:ssZ" in its first twenty characters, the rest
// not looked at.
std::optional<int64_t> libraryDate(std::string_view text)
{
    // A text shorter than twenty characters is passed on whole, as substr stops at its end.
    return host::parseUtcDate(text.substr(0, UTC_DATE_LENGTH));
}

// The signed object of the document's root as the library picks it: the member `body`, and for an
// enclave identity the member "enclaveIdentity" when the root has no "qeIdentity" at all.
const rapidjson::Value* signedObject(const rapidjson::Value& root, std::string_view body)
{
    const rapidjson::Value* object = memberOf(root, body);
    // The fallback depends on absence alone: a "qeIdentity" that is present but not an object is
    // still returned, and readSignedObject then gives nullopt.
    return object == nullptr && body == QE_IDENTITY_BODY ? memberOf(root, ENCLAVE_IDENTITY_BODY) : object;
}

} // namespace

std::optional<ItemDates> crlDates(std::string_view pem)
{
    const openssl::X509CrlPtr crl = decodeCrl(pem);
    if (!crl) {
        return std::nullopt;
    }
    const auto issued = secondsOf(X509_CRL_get0_lastUpdate(crl.get()));
    const auto next = secondsOf(X509_CRL_get0_nextUpdate(crl.get()));
    if (!issued || !next) {
        return std::nullopt;
    }
    return ItemDates{*issued, *next};
}

// Decimal text, because a CRL number may be up to 20 bytes long and would overflow an integer
// type. Compare two of them as numbers, not as strings: "9" sorts after "10".
std::optional<std::string> crlNumber(std::string_view pem)
{
    const openssl::X509CrlPtr crl = decodeCrl(pem);
    // Each step passes null on to the next, so the one test of value covers a text that does not
    // decode, a CRL without a number and a failed conversion.
    const openssl::Asn1IntegerPtr number(
        crl ? static_cast<ASN1_INTEGER*>(X509_CRL_get_ext_d2i(crl.get(), NID_crl_number, nullptr, nullptr)) : nullptr);
    const openssl::BignumPtr value(number ? ASN1_INTEGER_to_BN(number.get(), nullptr) : nullptr);
    ERR_clear_error();
    if (!value || BN_is_negative(value.get())) {
        return std::nullopt;
    }
    const openssl::OpensslStringPtr digits(BN_bn2dec(value.get()));
    return digits ? std::optional<std::string>(digits.get()) : std::nullopt;
}

std::optional<std::string> crlIssuerCommonName(std::string_view pem)
{
    const openssl::X509CrlPtr crl = decodeCrl(pem);
    return crl ? openssl::commonName(X509_CRL_get_issuer(crl.get())) : std::nullopt;
}

// Looks for the words in the issuer's common name, minding case: "PCK Processor CA" gives
// Processor. Processor is tried first and so wins if both words occur; a name with neither gives
// nullopt.
std::optional<CaType> crlIssuerCaType(std::string_view pem)
{
    const auto name = crlIssuerCommonName(pem);
    if (name && name->find("Processor") != std::string::npos) {
        return CaType::Processor;
    }
    if (name && name->find("Platform") != std::string::npos) {
        return CaType::Platform;
    }
    return std::nullopt;
}

namespace {

// read(object) for the signed object `body` of a JSON document, parsed once; nullopt when the
// document or the object is not there.
template <typename Read>
auto readSignedObject(std::string_view json, std::string_view body, Read read)
    -> decltype(read(std::declval<const rapidjson::Value&>()))
{
    // The document dies when this function returns, so read must return copies and no pointer into
    // it. Its return type has to be an optional, since the early exits return nullopt.
    rapidjson::Document document;
    if (host::parseJsonInput(json, document) || !document.IsObject()) {
        return std::nullopt;
    }
    const rapidjson::Value* object = signedObject(document, body);
    if (object == nullptr || !object->IsObject()) {
        return std::nullopt;
    }
    return read(*object);
}

std::optional<std::string> stringMember(const rapidjson::Value& object, std::string_view name)
{
    const rapidjson::Value* member = memberOf(object, name);
    if (member == nullptr || !member->IsString()) {
        return std::nullopt;
    }
    return std::string(member->GetString(), member->GetStringLength());
}

} // namespace

std::optional<std::string> documentMember(std::string_view json, std::string_view body, std::string_view name)
{
    return readSignedObject(json, body, [name](const rapidjson::Value& object) { return stringMember(object, name); });
}

// IsUint accepts only integers from 0 to 4294967295, so -1, 4294967296, 3.0 and the string "3" all
// give nullopt.
std::optional<uint32_t> documentNumber(std::string_view json, std::string_view body, std::string_view name)
{
    return readSignedObject(json, body, [name](const rapidjson::Value& object) -> std::optional<uint32_t> {
        const rapidjson::Value* member = memberOf(object, name);
        if (member == nullptr || !member->IsUint()) {
            return std::nullopt;
        }
        return member->GetUint();
    });
}

std::optional<ItemDates> documentDates(std::string_view json, std::string_view body)
{
    return readSignedObject(json, body, [](const rapidjson::Value& object) -> std::optional<ItemDates> {
        const auto issueText = stringMember(object, "issueDate");
        const auto nextText = stringMember(object, "nextUpdate");
        const auto issued = issueText ? libraryDate(*issueText) : std::nullopt;
        const auto next = nextText ? libraryDate(*nextText) : std::nullopt;
        // One date alone is no use for judging freshness, so a missing or unreadable one discards
        // both.
        if (!issued || !next) {
            return std::nullopt;
        }
        return ItemDates{*issued, *next};
    });
}

std::optional<ItemDates> unitDates(const Unit& unit)
{
    // Only the first text is read for dates, so it must be the CRL or document itself; this test
    // keeps texts[0] within bounds.
    if (unit.texts.empty()) {
        return std::nullopt;
    }
    switch (unit.id.kind) {
    case UnitKind::RootCaCrl:
    case UnitKind::PckCrl:
        return crlDates(unit.texts[0]);
    case UnitKind::QeIdentity:
        return documentDates(unit.texts[0], QE_IDENTITY_BODY);
    case UnitKind::TcbInfo:
        break;
    }
    return documentDates(unit.texts[0], "tcbInfo");
}

} // namespace movra::zuv::collateral
