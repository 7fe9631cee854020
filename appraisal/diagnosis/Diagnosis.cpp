/*
 * Repeats on the host the checks behind a failed verification and turns each failure into a note
 * that names the item, the place it came from and, where one can be found, a likely cause.
 * diagnoseFailedVerification reads the trust anchor and runs a Diagnosis over the collateral and
 * the quote. CollateralPlaces translates an item's index into words that fit the source of the
 * collateral. derFileHint works on its own and looks through a collateral folder for files in the
 * wrong encoding.
 */
#include "appraisal/diagnosis/Diagnosis.h"

#include "appraisal/collateral/StoreLayout.h"
#include "appraisal/diagnosis/PemFacts.h"
#include "zuv/QuoteVerification.h"
#include "zuv/host/Files.hpp"
#include "zuv/host/Names.hpp"
#include "zuv/host/QuoteCertificationData.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <span>
#include <string>

namespace movra::zuv::appraisal::diagnosis {

namespace {

constexpr uint16_t PEM_CHAIN_CERTIFICATION_DATA = 5;
// Statuses about a certificate chain's root or signer rather than the document it signs.
constexpr uint32_t CHAIN_STATUSES[] = {STATUS_ROOT_CA_MISSING,
                                       STATUS_ROOT_CA_INVALID_EXTENSIONS,
                                       STATUS_ROOT_CA_INVALID_ISSUER,
                                       STATUS_ROOT_CA_UNTRUSTED,
                                       STATUS_TCB_SIGNING_CERT_MISSING,
                                       STATUS_TCB_SIGNING_CERT_INVALID_EXTENSIONS,
                                       STATUS_TCB_SIGNING_CERT_INVALID_ISSUER,
                                       STATUS_TCB_SIGNING_CERT_CHAIN_UNTRUSTED,
                                       STATUS_TCB_SIGNING_CERT_REVOKED,
                                       STATUS_UNSUPPORTED_CERT_FORMAT};

bool isOneOf(uint32_t status, std::span<const uint32_t> statuses)
{
    return std::find(statuses.begin(), statuses.end(), status) != statuses.end();
}

// The collateral items, as the result names them, in record order (COLLATERAL_FILE_NAMES).
enum Item : size_t {
    // The values serve as indexes into ITEM_NAMES, the COLLATERAL_FILE_NAMES and
    // COLLATERAL_BUNDLE_NAMES tables and collateralItems, so the order has to agree in all of
    // them. TcbInfo is 4, for example, and ITEM_NAMES[4] is "tcbInfo".
    PckCrlIssuerChain,
    RootCaCrl,
    PckCrl,
    TcbInfoIssuerChain,
    TcbInfo,
    QeIdentityIssuerChain,
    QeIdentity
};
constexpr const char* ITEM_NAMES[] = {"pckCrlIssuerChain",     "rootCaCrl", "pckCrl", "tcbInfoIssuerChain", "tcbInfo",
                                      "qeIdentityIssuerChain", "qeIdentity"};

// Good for one run: the checks gather their notes in notes_, and run() moves them out, which is
// why it can be called only on an rvalue. The inputs are held by reference and must outlive the
// object.
class Diagnosis {
public:
    Diagnosis(const DiagnosisInputs& inputs, std::string rootPem) : in_(inputs), root_(std::move(rootPem)) {}

    // A failed check does not stop the later ones, so one run can report several causes, in the
    // order of the checks. The two checks that need the quote's own PCK chain are left out when
    // certificationData returns nothing.
    std::vector<appraisal::DiagnosisNote> run() &&
    {
        const host::Collateral& c = in_.collateral;
        const std::optional<std::string> pckChain = certificationData();
        checkCrl(PckCrl, c.pckCrl, c.pckCrlIssuerChain, PckCrlIssuerChain);
        checkCrl(RootCaCrl, c.rootCaCrl, root_, RootCaCrl);
        if (pckChain) {
            checkPckChain(*pckChain);
        }
        checkSigned(TcbInfo, TcbInfoIssuerChain,
                    zuvAttestationVerifyTCBInfo(c.tcbInfo.c_str(), c.tcbInfoIssuerChain.c_str(), c.rootCaCrl.c_str(),
                                                root_.c_str(), &in_.checkDate));
        checkSigned(QeIdentity, QeIdentityIssuerChain,
                    zuvAttestationVerifyEnclaveIdentity(c.qeIdentity.c_str(), c.qeIdentityIssuerChain.c_str(),
                                                        c.rootCaCrl.c_str(), root_.c_str(), &in_.checkDate));
        if (pckChain) {
            const std::string pckCertificate = firstCertificateBlock(*pckChain);
            // The cast cannot cut the size short: certificationData returns nothing for a quote
            // larger than uint32_t holds, and this branch is then not entered.
            const uint32_t status = zuvAttestationVerifyQuote(in_.quote.data(), static_cast<uint32_t>(in_.quote.size()),
                                                              pckCertificate.c_str(), c.pckCrl.c_str(),
                                                              c.tcbInfo.c_str(), c.qeIdentity.c_str());
            note("quote", in_.quoteName, status,
                 "the quote does not verify against its PCK certificate, the PCK CRL, "
                 "the TCB information and the QE identity");
        }
        return std::move(notes_);
    }

private:
    std::string fileOf(Item item) const { return in_.collateralPlaces.placeOf(item); }

    void note(std::string item, std::string file, uint32_t status, std::string explanation,
              std::optional<std::string> hint = std::nullopt)
    {
        // The checks hand over every status, good or bad, and this is where they are filtered.
        // Success leaves no note, and neither does a status that only reports expiry.
        if (status == STATUS_OK || zuvStatusIsExpiry(status) != 0) {
            return;
        }
        notes_.push_back(appraisal::DiagnosisNote{std::move(item), std::move(file),
                                                  std::string(host::libraryStatusName(status)), std::move(explanation),
                                                  std::move(hint)});
    }

    // The PEM PCK chain of the quote's certification data, read as the enclave reads it (up to the
    // first NUL); nothing (with a note) when the data cannot be read or is not a PCK chain.
    std::optional<std::string> certificationData()
    {
        // The library takes the size as uint32_t; a larger quote would be cut to a wrong length by
        // the cast below.
        if (in_.quote.size() > std::numeric_limits<uint32_t>::max()) {
            return std::nullopt;
        }
        const auto size = static_cast<uint32_t>(in_.quote.size());
        uint32_t dataSize = 0;
        uint32_t status = zuvAttestationGetQECertificationDataSize(in_.quote.data(), size, &dataSize);
        std::string data(dataSize, '\0');
        uint16_t type = 0;
        // The data is fetched only when its size is known, into a buffer of exactly that size.
        // Whichever of the two calls fails, its status ends up in the one note below.
        if (status == STATUS_OK) {
            status = zuvAttestationGetQECertificationData(in_.quote.data(), size, dataSize,
                                                          reinterpret_cast<uint8_t*>(data.data()), &type);
        }
        note("quote", in_.quoteName, status, "the quote's certification data cannot be read");
        if (status != STATUS_OK || type != PEM_CHAIN_CERTIFICATION_DATA) {
            return std::nullopt;
        }
        // The text is returned as a string of its own because data ends with this function.
        return std::string(host::pckChainText(std::span(reinterpret_cast<const uint8_t*>(data.data()), data.size())));
    }

    // Compares the fingerprint of the chain's last certificate with that of the trust anchor.
    // There is no hint when they are equal or when the chain yields no certificate, since nothing
    // can then be said about a wrong root.
    std::optional<std::string> rootHint(std::string_view chain) const
    {
        const std::optional<std::string> chainRoot = lastCertificateFingerprint(chain);
        if (!chainRoot || *chainRoot == in_.trustAnchor.sha256) {
            return std::nullopt;
        }
        return "the chain ends in a root with SHA-256 " + *chainRoot + "; the image trusts " + in_.trustAnchor.sha256 +
               " (" + in_.trustAnchor.subject + ")";
    }

    // DER is the binary form of what PEM carries as text, and a file saved in that form fails in a
    // way the status alone does not explain.
    std::optional<std::string> pemHint(Item item, std::string_view text) const
    {
        if (!looksLikeDer(text)) {
            return std::nullopt;
        }
        return std::string(host::COLLATERAL_FILE_NAMES[item]) + " holds DER where PEM is expected";
    }

    void checkCrl(Item item, const std::string& crl, const std::string& issuerChain, Item chainItem)
    {
        const uint32_t status = zuvAttestationVerifyPCKRevocationList(crl.c_str(), issuerChain.c_str(), root_.c_str());
        std::optional<std::string> hint = pemHint(item, crl);
        // An encoding problem comes first because it explains the failure by itself. The root CA
        // CRL is checked with the trust anchor as its own chain, which run() marks by passing the
        // same item twice; comparing that root with itself would tell nothing.
        if (!hint && chainItem != item) {
            hint = rootHint(issuerChain);
        }
        note(ITEM_NAMES[item], fileOf(item), status,
             "the CRL does not verify against its issuer chain and the "
             "trust anchor",
             hint);
    }

    void checkPckChain(const std::string& pckChain)
    {
        const host::Collateral& c = in_.collateral;
        const char* crls[2] = {c.rootCaCrl.c_str(), c.pckCrl.c_str()};
        const uint32_t status =
            zuvAttestationVerifyPCKCertificate(pckChain.c_str(), crls, root_.c_str(), &in_.checkDate);
        std::optional<std::string> hint = rootHint(pckChain);
        const std::optional<std::string> pckIssuer = firstCertificateIssuerName(pckChain);
        const std::optional<std::string> crlIssuer = crlIssuerName(c.pckCrl);
        // A foreign root outranks this hint. Otherwise, when both issuer names can be read and
        // differ, the PCK CRL belongs to another CA than the certificate, which the status does
        // not spell out. If either name is unreadable, no mismatch is claimed.
        if (!hint && pckIssuer && crlIssuer && *pckIssuer != *crlIssuer) {
            hint = "the quote's PCK certificate is issued by '" + *pckIssuer + "', the PCK CRL by '" + *crlIssuer +
                   "': use the PCK CRL of the quote's CA type (zuv-verify fmspc tells it)";
        }
        note("pckCertificateChain", in_.quoteName + " (certification data)", status,
             "the PCK certificate chain does not verify with the root CA CRL and the PCK CRL against the trust anchor",
             hint);
    }

    void checkSigned(Item document, Item chain, uint32_t status)
    {
        const std::string& chainText = *host::collateralItems(in_.collateral)[chain];
        // The status decides which file gets the blame. STATUS_TCB_SIGNING_CERT_REVOKED for the
        // TCB information, for instance, is in CHAIN_STATUSES, so the note names
        // tcbInfoIssuerChain; a status outside that list names tcbInfo.
        const bool aboutChain = isOneOf(status, CHAIN_STATUSES);
        const Item item = aboutChain ? chain : document;
        std::optional<std::string> hint = aboutChain ? pemHint(chain, chainText) : std::nullopt;
        // The root is compared even when the document gets the blame, so a chain from another root
        // is still mentioned.
        if (!hint) {
            hint = rootHint(chainText);
        }
        note(ITEM_NAMES[item], fileOf(item), status,
             aboutChain ? "the signing chain does not verify against the trust anchor"
                        : "the document does not verify with its signing chain",
             hint);
    }

    const DiagnosisInputs& in_;
    std::string root_;
    std::vector<appraisal::DiagnosisNote> notes_;
};

} // namespace

CollateralPlaces CollateralPlaces::folderOrBundle(const std::filesystem::path& path)
{
    std::error_code failure;
    CollateralPlaces source;
    // A path that does not exist, or cannot be examined, counts as a folder, so notes name the
    // files expected inside it. The error code is there to keep these calls from throwing and is
    // not read.
    const bool folder = std::filesystem::is_directory(path, failure) || !std::filesystem::exists(path, failure);
    source.kind_ = folder ? Kind::Folder : Kind::Bundle;
    source.path_ = path;
    return source;
}

CollateralPlaces CollateralPlaces::storeUnits(const host::FmspcAndCaType& platform)
{
    CollateralPlaces source;
    source.kind_ = Kind::Store;
    source.platform_ = platform;
    return source;
}

CollateralPlaces CollateralPlaces::inMemory()
{
    CollateralPlaces places;
    places.kind_ = Kind::Memory;
    return places;
}

// The item indexes the name tables unchecked, so it has to be one of the Item values.
std::string CollateralPlaces::placeOf(size_t item) const
{
    switch (kind_) {
    case Kind::Memory:
        return std::string(host::COLLATERAL_BUNDLE_NAMES[item]) + ", as given in memory";
    case Kind::Folder:
        return (path_ / host::COLLATERAL_FILE_NAMES[item]).string();
    case Kind::Bundle:
        return path_.string() + ", member \"" + host::COLLATERAL_BUNDLE_NAMES[item] + "\"";
    case Kind::Store:
        break;
    }
    const std::string file = host::COLLATERAL_FILE_NAMES[item];
    const auto caType = collateral::parseCaType(platform_.caType);
    // Without a known CA type the units of the platform cannot be listed, so the text names the
    // file but no unit.
    if (!caType) {
        return file + " of the store";
    }
    // Searches the platform's units for the one that has this item among its files, so that the
    // note can name the unit to replace.
    for (const collateral::UnitId& unit : collateral::unitsForPlatform(platform_.fmspc, *caType)) {
        for (const collateral::UnitFile& unitFile : collateral::unitFiles(unit.kind)) {
            if (unitFile.item == item) {
                return file + " of the store unit " + collateral::unitName(unit);
            }
        }
    }
    return file + " of the store";
}

std::vector<appraisal::DiagnosisNote> diagnoseFailedVerification(const DiagnosisInputs& inputs)
{
    // An unknown anchor is turned into a failed result without touching the file, so that it and
    // an unreadable file share the branch below. Each check needs the root, so that branch returns
    // a single note and runs none of them.
    const auto anchor = inputs.trustAnchor.known ? host::readFileBytes(inputs.trustAnchor.file)
                                                 : host::Result<std::vector<uint8_t>>(host::Error{});
    if (!anchor.ok()) {
        return {appraisal::DiagnosisNote{
            "trustAnchor", inputs.trustAnchorName.value_or(inputs.trustAnchor.file), "unknown",
            "the image's trust anchor cannot be read, so the host cannot repeat the checks", std::nullopt}};
    }
    return Diagnosis(inputs, std::string(anchor.value().begin(), anchor.value().end())).run();
}

std::optional<std::string> derFileHint(const std::filesystem::path& collateralFolder)
{
    for (const char* name : host::COLLATERAL_FILE_NAMES) {
        // Only names ending in ".pem" are examined, because the other items are not expected in
        // PEM. A file that cannot be read is passed over, and the first one that looks like DER
        // ends the search.
        if (std::string_view(name).ends_with(".pem")) {
            const auto bytes = host::readFileBytes(collateralFolder / name);
            if (bytes.ok() && looksLikeDer(std::string_view(reinterpret_cast<const char*>(bytes.value().data()),
                                                            bytes.value().size()))) {
                return std::string(name) + " holds DER where PEM is expected";
            }
        }
    }
    return std::nullopt;
}

} // namespace movra::zuv::appraisal::diagnosis
