// Builds the X.509 certificates of the test PKI: version 3, ECDSA P-256 keys, ECDSA-with-SHA256
// signatures, the fixed names of the PKI by default, every field settable and every required
// extension removable, so that each test can state its certificate in a few lines.
#pragma once

#include "opensslhelpers/OpensslTypes.h"
#include "testpki/KeyPair.h"
#include "testpki/NameSpec.h"
#include "testpki/PlatformExtensionBuilder.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace movra::zuv::testpki {

// The default validity window of a built certificate: 2021-01-01T00:00:00Z to 2041-01-01T00:00:00Z.
inline constexpr int64_t DEFAULT_NOT_BEFORE = 1'609'459'200;
inline constexpr int64_t DEFAULT_NOT_AFTER = 2'240'611'200;

// The ASN.1 type of a certificate time.
enum class TimeEncoding {
    Auto,            // UTCTime for the years 1950 to 2049, GeneralizedTime otherwise
    UtcTime,         // always UTCTime (years 1950 to 2049 only)
    GeneralizedTime, // always GeneralizedTime
};

// A notBefore or notAfter: seconds since the epoch in the given encoding, or (when rawText is set)
// exactly that text as the content of a UTCTime (Auto, UtcTime) or GeneralizedTime.
struct CertificateTime {
    int64_t seconds = 0;
    TimeEncoding encoding = TimeEncoding::Auto;
    std::optional<std::string> rawText = std::nullopt;
};

// The five extensions every certificate of the system needs; each is written by default.
enum class RequiredExtension {
    AuthorityKeyIdentifier,
    CrlDistributionPoints,
    SubjectKeyIdentifier,
    KeyUsage,
    BasicConstraints,
};

// How the critical flag of an extension is written.
enum class CriticalFlag {
    Absent,        // not critical, the flag left out (DER's only form of FALSE)
    True,          // critical, BOOLEAN FF (DER's only form of TRUE)
    TrueAsOne,     // critical, BOOLEAN 01: TRUE in BER, not in DER
    ExplicitFalse, // not critical, BOOLEAN 00: the default written out, which DER forbids
};

// Absent for false, True for true.
CriticalFlag criticalFlag(bool critical);

// A further extension written as given: dotted OID, the DER that goes into its OCTET STRING, flag.
struct CertificateExtension {
    std::string oid;
    Bytes value;
    CriticalFlag critical = CriticalFlag::Absent;
};

// Key usage bits (RFC 5280 numbering: bit 0 is digitalSignature).
namespace key_usage {
inline constexpr uint16_t DIGITAL_SIGNATURE = 1u << 0;
inline constexpr uint16_t NON_REPUDIATION = 1u << 1;
inline constexpr uint16_t KEY_CERT_SIGN = 1u << 5;
inline constexpr uint16_t CRL_SIGN = 1u << 6;
} // namespace key_usage

// Everything a built certificate holds. The presets of CertificateBuilder fill it for each role.
struct CertificateSpec {
    NameSpec subject = pkiName("Movra ZUV Root CA");
    // The issuer name; taken from the issuer certificate's subject when unset.
    std::optional<NameSpec> issuerName;
    // The serial as unsigned big-endian bytes (written as a positive INTEGER, with a zero byte
    // added when the top bit is set).
    Bytes serialNumber = {0x01};
    // The X.509 version counted from 1.
    int version = 3;
    CertificateTime notBefore{DEFAULT_NOT_BEFORE};
    CertificateTime notAfter{DEFAULT_NOT_AFTER};
    // The subject's key; a fresh one when unset.
    std::optional<KeyPair> subjectKey;

    // Basic constraints: cA and, for a CA, the path length (none when unset).
    bool isCa = true;
    std::optional<int64_t> pathLength;
    // Key usage bits (key_usage::...).
    uint16_t keyUsage = key_usage::KEY_CERT_SIGN | key_usage::CRL_SIGN;
    // The one URI of the CRL distribution points extension.
    std::string crlDistributionPoint = "https://pki.movra.example/zuv/rootca.crl";
    // Required extensions left out.
    std::set<RequiredExtension> omittedExtensions;
    // The critical flags of required extensions written otherwise than by default (key usage and
    // basic constraints True, the others Absent).
    std::map<RequiredExtension, CriticalFlag> requiredExtensionFlags;

    // The platform extension of a PCK certificate, written after the required extensions.
    std::optional<PlatformExtensionBuilder> platformExtension;
    CriticalFlag platformExtensionFlag = CriticalFlag::Absent;
    // Further extensions, written last, in order.
    std::vector<CertificateExtension> extraExtensions;

    // Signs with this key instead of the issuer's (a signature that does not verify).
    std::optional<KeyPair> signingKeyOverride;
    // When set, the signature bit string holds exactly these bytes.
    std::optional<Bytes> signatureOverride;
    // When set, the content octets of the serial INTEGER exactly as given (two's complement, so a
    // negative serial or a needless leading octet can be written); serialNumber is then not used.
    std::optional<Bytes> serialContent;
};

// A built certificate: its PEM block, its DER, the subject's key pair (for issuing further
// certificates and signing CRLs and documents), and the decoded OpenSSL certificate (null when
// OpenSSL cannot decode what was built, e.g. with a deliberately unreadable field).
struct IssuedCertificate {
    std::string pem;
    Bytes der;
    KeyPair keyPair;
    std::shared_ptr<X509> x509;

    // The subject name of the certificate (owned by x509).
    const X509_NAME* subjectName() const;
};

// Concatenated PEM blocks in the given order (a certificate chain).
std::string pemChain(std::initializer_list<std::reference_wrapper<const IssuedCertificate>> certificates);

// Builds certificates from a CertificateSpec; the presets give the five roles of the PKI with
// their fixed names. Setters return the builder so that a case reads in one expression:
//   auto pck = CertificateBuilder::pckCertificate().serial({0x80, 0x01}).issuedBy(platformCa);
class CertificateBuilder {
public:
    CertificateSpec spec;

    CertificateBuilder() = default;
    explicit CertificateBuilder(CertificateSpec value) : spec(std::move(value)) {}

    // "Movra ZUV Root CA": CA, key usage keyCertSign and cRLSign, path length 1.
    static CertificateBuilder rootCa();
    // "Movra ZUV PCK Platform CA" / "Movra ZUV PCK Processor CA": CA, path length 0.
    static CertificateBuilder platformCa();
    static CertificateBuilder processorCa();
    // "Movra ZUV TCB Signing": not a CA, key usage digitalSignature and nonRepudiation.
    static CertificateBuilder tcbSigning();
    // "Movra ZUV PCK Certificate": not a CA, digitalSignature and nonRepudiation, with the default
    // platform extension.
    static CertificateBuilder pckCertificate();

    CertificateBuilder& subject(NameSpec name);
    // Replaces (or adds) one subject attribute, e.g. subjectAttribute(NID_commonName, "x").
    CertificateBuilder& subjectAttribute(int nid, const std::string& value, int stringType = MBSTRING_UTF8);
    CertificateBuilder& issuerName(NameSpec name);
    CertificateBuilder& serial(Bytes serialNumber);
    CertificateBuilder& version(int number);
    CertificateBuilder& validity(CertificateTime notBefore, CertificateTime notAfter);
    CertificateBuilder& validity(int64_t notBefore, int64_t notAfter);
    CertificateBuilder& key(const KeyPair& subjectKey);
    CertificateBuilder& without(RequiredExtension extension);
    CertificateBuilder& withoutRequiredExtensions();
    // Writes the critical flag of a required extension this way.
    CertificateBuilder& criticalFlag(RequiredExtension extension, CriticalFlag flag);
    CertificateBuilder& platformExtension(PlatformExtensionBuilder extension, bool critical = false);
    CertificateBuilder& platformExtension(PlatformExtensionBuilder extension, CriticalFlag flag);
    CertificateBuilder& withoutPlatformExtension();
    CertificateBuilder& extension(std::string oid, Bytes derValue, bool critical = false);
    CertificateBuilder& extension(std::string oid, Bytes derValue, CriticalFlag flag);
    CertificateBuilder& signedWith(const KeyPair& signingKey);
    CertificateBuilder& signatureValue(Bytes signatureBitStringContent);
    CertificateBuilder& serialContent(Bytes integerContent);

    // Self-issued and self-signed (issuer name = subject name unless set, signed by the own key).
    IssuedCertificate selfSigned() const;
    // Issued by this certificate: issuer name from its subject, authority key id from its key,
    // signed with its key pair.
    IssuedCertificate issuedBy(const IssuedCertificate& issuer) const;
};

// An INTEGER that OpenSSL writes with exactly these content octets (two's complement, not
// normalised: a needless leading 00 or FF octet stays). The content must not be empty.
openssl::Asn1IntegerPtr integerWithContent(std::span<const uint8_t> content);

// An extension (dotted OID, the DER inside its OCTET STRING) that OpenSSL writes back with the
// critical flag exactly as given, 01 and an explicit 00 included.
openssl::X509ExtensionPtr extensionWithFlag(const std::string& oid, const Bytes& value, CriticalFlag critical);

} // namespace movra::zuv::testpki
