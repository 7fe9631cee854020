/*
 * Extracts dates, issuer names and single text members from collateral items held as PEM or JSON
 * text. CRLs are decoded through OpenSSL and documents parsed with RapidJSON, afresh on every
 * call, and nothing is cached or shared between calls. Whatever cannot be read becomes nullopt,
 * without a reason. No signature is checked here, so a result says only what the text claims.
 */
#include "ItemFacts.h"

#include "UtcDate.h"
#include "opensslhelpers/OpensslText.h"
#include "opensslhelpers/OpensslTypes.h"
#include "zuv/host/JsonInput.hpp"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <rapidjson/document.h>

#include <ctime>

namespace movra::zuv::collateral {

namespace {

// Null when the text holds no readable CRL; callers test for that before using it.
openssl::X509CrlPtr decodeCrl(std::string_view pem)
{
    const openssl::BioPtr in = openssl::memoryBio(pem);
    openssl::X509CrlPtr crl(in ? PEM_read_bio_X509_CRL(in.get(), nullptr, nullptr, nullptr) : nullptr);
    // A failed PEM read leaves entries in the thread's OpenSSL error queue, where a later,
    // unrelated call could mistake them for its own. This empties the whole queue, earlier entries
    // included.
    ERR_clear_error();
    return crl;
}

std::optional<int64_t> secondsOf(const ASN1_TIME* time)
{
    std::tm broken{};
    // The null test matters: ASN1_TIME_to_tm converts the current time when given null, so a CRL
    // without nextUpdate would appear to expire right now.
    if (time == nullptr || ASN1_TIME_to_tm(time, &broken) != 1) {
        return std::nullopt;
    }
    // timegm reads the fields as UTC; mktime would shift the result by the machine's time zone.
    return static_cast<int64_t>(timegm(&broken));
}

// The first member of that name, or null.
const rapidjson::Value* memberOf(const rapidjson::Value& object, std::string_view name)
{
    // The value must be a JSON object, which callers check first. The pointer returned refers into
    // the document and is valid only as long as that lives.
    for (auto member = object.MemberBegin(); member != object.MemberEnd(); ++member) {
        if (member->name.IsString() &&
            std::string_view(member->name.GetString(), member->name.GetStringLength()) == name) {
            return &member->value;
        }
    }
    return nullptr;
}

} // namespace

std::optional<ItemDates> crlDates(std::string_view pem)
{
    const openssl::X509CrlPtr crl = decodeCrl(pem);
    if (!crl) {
        return std::nullopt;
    }
    // The get0 functions lend pointers owned by the CRL, so the times are converted while crl is
    // still in scope.
    const auto issued = secondsOf(X509_CRL_get0_lastUpdate(crl.get()));
    const auto next = secondsOf(X509_CRL_get0_nextUpdate(crl.get()));
    if (!issued || !next) {
        return std::nullopt;
    }
    return ItemDates{*issued, *next};
}

std::optional<std::string> crlIssuerCommonName(std::string_view pem)
{
    const openssl::X509CrlPtr crl = decodeCrl(pem);
    return crl ? openssl::commonName(X509_CRL_get_issuer(crl.get())) : std::nullopt;
}

std::optional<CaType> crlIssuerCaType(std::string_view pem)
{
    const auto name = crlIssuerCommonName(pem);
    // The order decides: a name holding both words counts as Processor. The match is
    // case-sensitive and accepts the word anywhere in the name.
    if (name && name->find("Processor") != std::string::npos) {
        return CaType::Processor;
    }
    if (name && name->find("Platform") != std::string::npos) {
        return CaType::Platform;
    }
    return std::nullopt;
}

std::optional<std::string> documentMember(std::string_view json, std::string_view body, std::string_view name)
{
    rapidjson::Document document;
    // parseJsonInput answers something true on failure, hence the test without a negation.
    if (host::parseJsonInput(json, document) || !document.IsObject()) {
        return std::nullopt;
    }
    const rapidjson::Value* object = memberOf(document, body);
    if (object == nullptr || !object->IsObject()) {
        return std::nullopt;
    }
    const rapidjson::Value* member = memberOf(*object, name);
    if (member == nullptr || !member->IsString()) {
        return std::nullopt;
    }
    // Copied out because the document, and the text inside it, is destroyed on return.
    return std::string(member->GetString(), member->GetStringLength());
}

std::optional<ItemDates> documentDates(std::string_view json, std::string_view body)
{
    const auto issueText = documentMember(json, body, "issueDate");
    const auto nextText = documentMember(json, body, "nextUpdate");
    // A missing member and a date that does not parse end alike as nullopt, and one bad date
    // discards the pair.
    const auto issued = issueText ? tools::verify::parseUtcDate(*issueText) : std::nullopt;
    const auto next = nextText ? tools::verify::parseUtcDate(*nextText) : std::nullopt;
    if (!issued || !next) {
        return std::nullopt;
    }
    return ItemDates{*issued, *next};
}

std::optional<ItemDates> unitDates(const Unit& unit)
{
    // Guards the texts[0] reads below; the first text of a unit is taken to be its dated item, so
    // that order must hold wherever units are built.
    if (unit.texts.empty()) {
        return std::nullopt;
    }
    switch (unit.id.kind) {
    case UnitKind::RootCaCrl:
    case UnitKind::PckCrl:
        return crlDates(unit.texts[0]);
    case UnitKind::QeIdentity:
        return documentDates(unit.texts[0], "qeIdentity");
    case UnitKind::TcbInfo:
        break;
    }
    return documentDates(unit.texts[0], "tcbInfo");
}

} // namespace movra::zuv::collateral
