/*
 * Decides whether a unit may be stored and words the refusal when it may not. refusalReason first
 * matches the number of texts to the unit's kind, then hands over to the check for that kind. Each
 * check runs the library's verification first, then, where the unit's place calls for it, compares
 * the content with the unit id, and tests the dates last. The first failure ends the check, so
 * facts are read from a text only once the library has accepted it.
 */
#include "appraisal/collateral/UnitCheck.h"

#include "zuv/QuoteVerification.h"
#include "zuv/host/Names.hpp"

namespace movra::zuv::collateral {

namespace {

std::string statusReason(std::string_view item, uint32_t status)
{
    return std::string(item) + " does not verify: " + std::string(host::libraryStatusName(status)) + " (" +
           std::to_string(status) + ")";
}

// The accepted range is issued <= now < nextUpdate. With issued 1000 and nextUpdate 2000, a now of
// 1000 or 1999 passes, while 999 and 2000 are refused. Dates that cannot be read count as a
// refusal, not as "no limit".
std::optional<std::string> datesReason(std::string_view item, const std::optional<ItemDates>& dates,
                                       const TrustSettings& trust)
{
    if (!dates) {
        return std::string(item) + " has no readable issue date and next update";
    }
    if (trust.now < dates->issued) {
        return std::string(item) + " is not yet valid at the current date";
    }
    if (trust.now >= dates->nextUpdate) {
        return std::string(item) + " has passed its next update at the current date";
    }
    return std::nullopt;
}

std::optional<std::string> rootCaCrlReason(const Unit& unit, const TrustSettings& trust)
{
    const std::string& crl = unit.texts[0];
    // The trust anchor is passed both as the issuer chain and as the trusted root, since this CRL
    // comes straight from the root CA.
    if (const uint32_t status =
            zuvAttestationVerifyPCKRevocationList(crl.c_str(), trust.rootCaPem.c_str(), trust.rootCaPem.c_str());
        status != STATUS_OK) {
        return statusReason("the root CA CRL", status);
    }
    // The verification call above is given no date, so an expired CRL is refused here.
    return datesReason("the root CA CRL", crlDates(crl), trust);
}

std::optional<std::string> pckCrlReason(const Unit& unit, const TrustSettings& trust)
{
    const std::string& crl = unit.texts[0];
    const std::string& chain = unit.texts[1];
    if (const uint32_t status =
            zuvAttestationVerifyPCKRevocationList(crl.c_str(), chain.c_str(), trust.rootCaPem.c_str());
        status != STATUS_OK) {
        return statusReason("the PCK CRL", status);
    }
    // A correctly signed CRL of the other CA type would pass the verification above. Without this
    // comparison it could be stored in the wrong place, where it says nothing about the
    // certificates looked up there.
    if (crlIssuerCaType(crl) != unit.id.caType) {
        return "the PCK CRL is not issued by the " + std::string(caTypeName(unit.id.caType)) + " CA";
    }
    return datesReason("the PCK CRL", crlDates(crl), trust);
}

std::optional<std::string> tcbInfoReason(const Unit& unit, std::string_view rootCaCrl, const TrustSettings& trust)
{
    const std::string& document = unit.texts[0];
    const std::string& chain = unit.texts[1];
    // The library takes C strings, and a string_view need not end in a NUL, hence the copy.
    const std::string crl(rootCaCrl);
    if (const uint32_t status = zuvAttestationVerifyTCBInfo(document.c_str(), chain.c_str(), crl.c_str(),
                                                            trust.rootCaPem.c_str(), &trust.now);
        status != STATUS_OK) {
        return statusReason("the TCB information", status);
    }
    const auto fmspc = documentMember(document, "tcbInfo", "fmspc");
    const auto parsed = fmspc ? parseFmspc(*fmspc) : std::nullopt;
    // A valid signature does not say which platform the document is for, so its own FMSPC has to
    // equal the one in the unit id. A member that is absent and one that does not parse are both
    // refused; an absent one shows as "(none)" in the message.
    if (!parsed || *parsed != unit.id.fmspc) {
        return "the TCB information is for FMSPC " + fmspc.value_or("(none)") + ", not " + fmspcText(unit.id.fmspc);
    }
    return datesReason("the TCB information", documentDates(document, "tcbInfo"), trust);
}

std::optional<std::string> qeIdentityReason(const Unit& unit, std::string_view rootCaCrl, const TrustSettings& trust)
{
    const std::string& document = unit.texts[0];
    const std::string& chain = unit.texts[1];
    const std::string crl(rootCaCrl);
    if (const uint32_t status = zuvAttestationVerifyEnclaveIdentity(document.c_str(), chain.c_str(), crl.c_str(),
                                                                    trust.rootCaPem.c_str(), &trust.now);
        status != STATUS_OK) {
        return statusReason("the QE identity", status);
    }
    // A version 1 identity has no "id"; a version 2 one must be the QE's.
    if (const auto id = documentMember(document, "qeIdentity", "id"); id && *id != "QE") {
        return "the QE identity describes enclave \"" + *id + "\", not the QE";
    }
    return datesReason("the QE identity", documentDates(document, "qeIdentity"), trust);
}

} // namespace

std::optional<std::string> refusalReason(const Unit& unit, std::string_view rootCaCrl, const TrustSettings& trust)
{
    // The checks below index texts[0] and texts[1] without looking at the size, so this test has
    // to come before them.
    if (unit.texts.size() != unitFiles(unit.id.kind).size()) {
        return "unit " + unitName(unit.id) + " is incomplete";
    }
    switch (unit.id.kind) {
    case UnitKind::RootCaCrl:
        return rootCaCrlReason(unit, trust);
    case UnitKind::PckCrl:
        return pckCrlReason(unit, trust);
    case UnitKind::QeIdentity:
        return qeIdentityReason(unit, rootCaCrl, trust);
    case UnitKind::TcbInfo:
        break;
    }
    return tcbInfoReason(unit, rootCaCrl, trust);
}

} // namespace movra::zuv::collateral
