#include "OptionsToCollateral.h"

#include <algorithm>
#include <string_view>

namespace movra::zuv::tools {

namespace {

// Returns a reference into pki, so writing through it changes the caller's settings. There is no
// default label: Pck leaves the switch and shares the final return, which gives each path a result
// while the compiler can still warn about a role without a case.
testpki::CertificateBuilder& builderFor(testpki::StandardPkiOptions& pki, CertificateRole role)
{
    switch (role) {
    case CertificateRole::Root:
        return pki.rootCa;
    case CertificateRole::PlatformCa:
        return pki.platformCa;
    case CertificateRole::ProcessorCa:
        return pki.processorCa;
    case CertificateRole::TcbSigning:
        return pki.tcbSigning;
    case CertificateRole::Pck:
        break;
    }
    return pki.pck;
}

bool isBroken(const Options& options, SignedItem item)
{
    return options.brokenSignatures.contains(item);
}

// A signature by the right key over other bytes: well formed, never valid for the item.
testpki::Bytes signatureOverOtherBytes(const testpki::KeyPair& key)
{
    static constexpr std::string_view otherBytes = "not the signed bytes";
    // The view's size does not count a terminating zero, so exactly the 20 characters are signed.
    return key.signRaw(std::span(reinterpret_cast<const uint8_t*>(otherBytes.data()), otherBytes.size()));
}

// Copies a value into its field; the parser has given it the field's size.
template <size_t N>
void copyInto(const std::optional<testpki::Bytes>& value, std::array<uint8_t, N>& field)
{
    if (value) {
        std::copy_n(value->begin(), std::min(value->size(), N), field.begin());
    }
}

// The attested enclave's fields the options set; the others keep the builder's values.
void applyEnclaveFields(const AttestedEnclave& enclave, kivo::EnclaveReportBody& body)
{
    copyInto(enclave.reportData, body.reportData);
    copyInto(enclave.mrEnclave, body.mrEnclave);
    copyInto(enclave.mrSigner, body.mrSigner);
    copyInto(enclave.attributes, body.attributes);
    body.isvProdId = enclave.isvProdId.value_or(body.isvProdId);
    body.isvSvn = enclave.isvSvn.value_or(body.isvSvn);
    body.miscSelect = enclave.miscSelect.value_or(body.miscSelect);
}

void applyCrlChoices(const Options& options, CrlRole role, SignedItem item, testpki::CrlBuilder& crl)
{
    if (const auto date = options.crlNextUpdate.find(role); date != options.crlNextUpdate.end()) {
        // A CRL time is built from the date's seconds; the TCB information and QE identity take
        // the date's text instead.
        crl.nextUpdate = testpki::CrlTime{date->second.seconds};
    }
    if (isBroken(options, item)) {
        crl.signatureDefect = testpki::SignatureDefect::FlippedBit;
    }
}

} // namespace

std::vector<testpki::TcbLevelSpec> tcbLevelsFor(const Options& options)
{
    // Levels from the command line are returned untouched, so tcbStatus has no effect on them.
    if (!options.tcbLevels.empty()) {
        return options.tcbLevels;
    }
    std::vector<testpki::TcbLevelSpec> levels = testpki::defaultTcbLevels(options.platform);
    // The platform's own level first; the lowest level would repeat it for an all-zero platform.
    const testpki::TcbLevelSpec& platformLevel = levels.front();
    // Removal starts at the second element, so the level that platformLevel refers to is neither
    // compared with itself nor moved while the predicate reads it. For a platform with all-zero
    // components and PCE SVN 0, the all-zero level matches and goes, which leaves one level. The
    // default list must not be empty, since front() and begin() + 1 need an element.
    levels.erase(std::remove_if(levels.begin() + 1, levels.end(),
                                [&platformLevel](const testpki::TcbLevelSpec& level) {
                                    return level.components == platformLevel.components &&
                                           level.pceSvn == platformLevel.pceSvn;
                                }),
                 levels.end());
    if (options.tcbStatus) {
        levels.front().status = *options.tcbStatus;
    }
    return levels;
}

testpki::CollateralSpec collateralSettingsFor(const Options& options, std::optional<testpki::IssuedCertificate> root)
{
    testpki::CollateralSpec settings;
    settings.root = std::move(root);
    settings.pki.pckIssuer = options.pckIssuer;
    settings.platform = options.platform;
    for (const auto& [role, date] : options.notAfter) {
        builderFor(settings.pki, role).spec.notAfter = testpki::CertificateTime{date.seconds};
    }
    settings.revokePck = options.revocations.contains(Revocation::Pck);
    settings.revokeIntermediate = options.revocations.contains(Revocation::Intermediate);
    settings.revokeTcbSigning = options.revocations.contains(Revocation::TcbSigning);

    settings.editRootCaCrl = [options](testpki::CrlBuilder& crl) {
        applyCrlChoices(options, CrlRole::Root, SignedItem::RootCrl, crl);
    };
    settings.editPckCrl = [options](testpki::CrlBuilder& crl) {
        applyCrlChoices(options, CrlRole::Pck, SignedItem::PckCrl, crl);
    };
    settings.editTcbInfo = [options](testpki::TcbInfoBuilder& tcbInfo) {
        tcbInfo.levels = tcbLevelsFor(options);
        if (options.tcbInfoNextUpdate) {
            tcbInfo.nextUpdate = options.tcbInfoNextUpdate->text;
        }
        if (options.tcbEvaluationDataNumber) {
            tcbInfo.tcbEvaluationDataNumber = *options.tcbEvaluationDataNumber;
        }
        if (isBroken(options, SignedItem::TcbInfo)) {
            tcbInfo.options.signatureMode = testpki::SignatureMode::Wrong;
        }
    };
    settings.editQeIdentity = [options](testpki::EnclaveIdentityBuilder& identity) {
        if (options.qeIdentityNextUpdate) {
            identity.nextUpdate = options.qeIdentityNextUpdate->text;
        }
        if (isBroken(options, SignedItem::QeIdentity)) {
            identity.options.signatureMode = testpki::SignatureMode::Wrong;
        }
    };
    settings.editQuote = [options](testpki::QuoteBuilder& quote) {
        quote.qeReport.isvSvn = options.qeIsvSvn;
        applyEnclaveFields(options.enclave, quote.body);
        std::copy_n(options.platform.cpuSvn.begin(), std::min(options.platform.cpuSvn.size(), quote.body.cpuSvn.size()),
                    quote.body.cpuSvn.begin());
        quote.qeReport.cpuSvn = quote.body.cpuSvn;
        if (isBroken(options, SignedItem::Quote)) {
            quote.quoteSignatureOverride = signatureOverOtherBytes(quote.attestationKey);
        }
        if (isBroken(options, SignedItem::QeReport)) {
            quote.qeReportSignatureOverride = signatureOverOtherBytes(quote.pckKey);
        }
    };
    return settings;
}

} // namespace movra::zuv::tools
