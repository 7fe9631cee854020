/*
 * Turns a CollateralSpec into certificates, CRLs, signed documents and a quote that agree because
 * they all come from the same PKI and platform fields. makeCollateral works in order of
 * dependency: certificates first, then the CRLs signed with CA keys, the two documents signed with
 * the TCB signing key, the chains, and last the quote. Each edit hook runs just before its
 * builder's output is taken, so a hook sees the defaults and can override them.
 */
#include "testpki/Collateral.h"

#include <openssl/pem.h>

#include <algorithm>
#include <stdexcept>

namespace movra::zuv::testpki {

namespace {

// The high digit comes first and leading zeros stay, so byte 0x0A gives "0A" and the text is twice
// as long as the input.
std::string upperHex(std::span<const uint8_t> bytes)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    for (const uint8_t byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 0x0F];
    }
    return text;
}

// Takes digits in pairs and stops before an unpaired last one: "0A1" gives the single byte 0x0A.
Bytes fromHex(const std::string& hex)
{
    Bytes bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

// Calling an empty std::function throws std::bad_function_call, so an unset hook is skipped and
// the builder keeps its defaults.
template <typename Builder>
void applyEdit(const std::function<void(Builder&)>& edit, Builder& builder)
{
    if (edit) {
        edit(builder);
    }
}

// The standard PKI with the given root in place of a new one.
StandardPki makeStandardPkiUnder(const IssuedCertificate& root, const StandardPkiOptions& options)
{
    IssuedCertificate platform = options.platformCa.issuedBy(root);
    IssuedCertificate processor = options.processorCa.issuedBy(root);
    IssuedCertificate tcb = options.tcbSigning.issuedBy(root);
    // Must run before the return statement, which moves platform and processor away.
    IssuedCertificate pck = options.pck.issuedBy(options.pckIssuer == PckIssuer::PlatformCa ? platform : processor);
    return StandardPki{root,           std::move(platform), std::move(processor),
                       std::move(tcb), std::move(pck),      options.pckIssuer};
}

} // namespace

IssuedCertificate issuedCertificateFromPem(const std::string& certificatePem, const std::string& privateKeyPem)
{
    openssl::BioPtr bio(BIO_new_mem_buf(certificatePem.data(), static_cast<int>(certificatePem.size())));
    X509* certificate = bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr;
    if (certificate == nullptr) {
        throw std::runtime_error("test PKI: certificate PEM does not decode");
    }
    // Takes ownership at once, so that the certificate is freed if the buffer or the key below
    // throws.
    std::shared_ptr<X509> owner(certificate, X509_free);
    // With a null target i2d_X509 only reports the length. The second call writes and advances the
    // pointer it is given, hence the separate cursor.
    const int length = i2d_X509(certificate, nullptr);
    Bytes der(static_cast<size_t>(std::max(length, 0)));
    unsigned char* cursor = der.data();
    i2d_X509(certificate, &cursor);
    return IssuedCertificate{certificatePem, std::move(der), KeyPair::fromPrivateKeyPem(privateKeyPem), owner};
}

std::vector<TcbLevelSpec> defaultTcbLevels(const PlatformFields& platform)
{
    TcbLevelSpec platformLevel;
    for (size_t i = 0; i < platformLevel.components.size(); ++i) {
        platformLevel.components[i] = static_cast<uint32_t>(platform.componentSvns[i]);
    }
    platformLevel.pceSvn = static_cast<uint32_t>(platform.pceSvn);
    platformLevel.status = "UpToDate";
    platformLevel.tcbDate = "2024-06-01T00:00:00Z";
    TcbLevelSpec lowest = TcbLevelSpec::uniform(0, 0, "OutOfDate");
    lowest.tcbDate = "2023-01-01T00:00:00Z";
    // A platform at the lowest level already has it: a document may not list one level twice.
    if (lowest.components == platformLevel.components && lowest.pceSvn == platformLevel.pceSvn) {
        return {platformLevel};
    }
    // In descending order: no level ranks below all zeros.
    return {platformLevel, lowest};
}

Collateral makeCollateral(const CollateralSpec& spec)
{
    // A copy, because the spec is const and the extension and serials below are written into the
    // builders.
    StandardPkiOptions pkiOptions = spec.pki;
    pkiOptions.pck.platformExtension(PlatformExtensionBuilder(spec.platform));
    // Distinct serials, so that revoking one certificate revokes no other.
    const Bytes defaultSerial{0x01};
    const std::pair<CertificateBuilder*, Bytes> serials[] = {
        {&pkiOptions.rootCa, {0x10}},     {&pkiOptions.platformCa, {0x20}},      {&pkiOptions.processorCa, {0x21}},
        {&pkiOptions.tcbSigning, {0x30}}, {&pkiOptions.pck, {0x40, 0x41, 0x42}},
    };
    // A serial equal to {0x01} counts as not chosen and is replaced; any other serial set by the
    // spec is kept.
    for (const auto& [builder, serial] : serials) {
        if (builder->spec.serialNumber == defaultSerial) {
            builder->serial(serial);
        }
    }
    // Refers to the edited copy, so the serial revoked below is the one issued, such as 0x20 for
    // the platform CA.
    const CertificateBuilder& intermediateBuilder =
        pkiOptions.pckIssuer == PckIssuer::PlatformCa ? pkiOptions.platformCa : pkiOptions.processorCa;
    const StandardPki pki = spec.root ? makeStandardPkiUnder(*spec.root, pkiOptions) : makeStandardPki(pkiOptions);
    Collateral collateral{pki, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}};
    const IssuedCertificate& intermediate = pki.pckIssuerCa();

    // A CRL speaks for certificates of its own issuer. The root issued the intermediate and the
    // TCB signing certificate, so both are revoked here, while the PCK certificate belongs in the
    // intermediate's CRL.
    CrlBuilder rootCaCrl(pki.rootCa.keyPair);
    rootCaCrl.issuedBy(pki.rootCa.x509.get());
    if (spec.revokeIntermediate) {
        rootCaCrl.revoke(intermediateBuilder.spec.serialNumber);
    }
    if (spec.revokeTcbSigning) {
        rootCaCrl.revoke(pkiOptions.tcbSigning.spec.serialNumber);
    }
    applyEdit(spec.editRootCaCrl, rootCaCrl);
    collateral.rootCaCrl = rootCaCrl.pem();

    CrlBuilder pckCrl(intermediate.keyPair);
    pckCrl.issuedBy(intermediate.x509.get());
    if (spec.revokePck) {
        pckCrl.revoke(pkiOptions.pck.spec.serialNumber);
    }
    applyEdit(spec.editPckCrl, pckCrl);
    collateral.pckCrl = pckCrl.pem();

    TcbInfoBuilder tcbInfo(2);
    tcbInfo.issueDate = "2025-01-01T00:00:00Z";
    tcbInfo.nextUpdate = "2033-01-01T00:00:00Z";
    tcbInfo.fmspc = upperHex(spec.platform.fmspc);
    tcbInfo.pceId = upperHex(spec.platform.pceId);
    tcbInfo.levels = defaultTcbLevels(spec.platform);
    // Set before the hook, so that editTcbInfo can choose another signer.
    tcbInfo.options.signingKey = pki.tcbSigning.keyPair;
    applyEdit(spec.editTcbInfo, tcbInfo);
    collateral.tcbInfo = tcbInfo.build();

    EnclaveIdentityBuilder qeIdentity(2);
    qeIdentity.issueDate = "2025-01-01T00:00:00Z";
    qeIdentity.nextUpdate = "2033-01-01T00:00:00Z";
    qeIdentity.options.signingKey = pki.tcbSigning.keyPair;
    applyEdit(spec.editQeIdentity, qeIdentity);
    collateral.qeIdentity = qeIdentity.build();

    collateral.pckChain = pki.pckChainPem();
    collateral.pckCrlIssuerChain = pemChain({intermediate, pki.rootCa});
    collateral.tcbInfoIssuerChain = pki.tcbSigningChainPem();
    collateral.qeIdentityIssuerChain = pki.tcbSigningChainPem();
    collateral.trustedRoot = pki.rootCa.pem;

    // A QE report that the default identity accepts as up to date.
    QuoteBuilder quote;
    quote.withPckKey(pki.pck.keyPair).withCertificationData(collateral.pckChain);
    quote.qeReport.attributes[0] = 0x11;
    // Read after editQeIdentity has run, so the quote follows an edited signer. If the text
    // decodes to another length, the builder's own value stays, as copying a longer one would
    // overrun the field.
    const Bytes mrSigner = fromHex(qeIdentity.mrsigner);
    if (mrSigner.size() == quote.qeReport.mrSigner.size()) {
        std::copy(mrSigner.begin(), mrSigner.end(), quote.qeReport.mrSigner.begin());
    }
    quote.qeReport.isvProdId = static_cast<uint16_t>(qeIdentity.isvprodid);
    // Fixed, unlike the signer and product ID above, so it does not follow changes made by
    // editQeIdentity.
    quote.qeReport.isvSvn = 6;
    quote.body.isvSvn = DEFAULT_ENCLAVE_ISV_SVN;
    // Runs last and can override everything set above, but collateral.pckChain keeps the original
    // chain even if the hook gives the quote another.
    applyEdit(spec.editQuote, quote);
    collateral.quote = quote.build();
    return collateral;
}

} // namespace movra::zuv::testpki
