#pragma once

#include "opensslhelpers/OpensslTypes.h"
#include "testpki/CertificateBuilder.h"
#include "testpki/KeyPair.h"
#include "testpki/NameSpec.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace movra::zuv::testpki {

// The default thisUpdate and nextUpdate of a built CRL: 2024-01-01T00:00:00Z and 2034-01-01T00:00:00Z.
inline constexpr int64_t DEFAULT_CRL_THIS_UPDATE = 1'704'067'200;
inline constexpr int64_t DEFAULT_CRL_NEXT_UPDATE = 2'019'686'400;

// The ASN.1 type in which a time is written.
enum class TimeForm {
    Standard,        // UTCTime for the years 1950 to 2049, GeneralizedTime for every other year
    UtcTime,         // always UTCTime, which holds only the years 1950 to 2049
    GeneralizedTime, // always GeneralizedTime (years 0 to 9999)
};

// A time field of a CRL: seconds since 1970-01-01T00:00:00Z, written in the given form as
// YYMMDDHHMMSSZ or YYYYMMDDHHMMSSZ. When rawText is not empty it is written verbatim instead, as the
// content of a time of the given form (UTCTime for Standard), so that malformed times can be made.
struct CrlTime {
    explicit CrlTime(int64_t epochSeconds = 0, TimeForm timeForm = TimeForm::Standard)
        : seconds(epochSeconds), form(timeForm)
    {
    }
    static CrlTime utcTime(int64_t seconds) { return CrlTime(seconds, TimeForm::UtcTime); }
    static CrlTime generalizedTime(int64_t seconds) { return CrlTime(seconds, TimeForm::GeneralizedTime); }
    static CrlTime raw(TimeForm form, std::string text)
    {
        CrlTime time(0, form);
        time.rawText = std::move(text);
        return time;
    }

    int64_t seconds;
    TimeForm form;
    std::string rawText;
};

// A CRL or CRL entry extension written exactly as given: its object identifier (dotted text such as "1.2.3.4", or a
// name OpenSSL knows), the content of its extnValue octet string, and its critical flag.
struct RawExtension {
    std::string oid;
    Bytes value;
    bool critical = false;
    // When set, the critical flag written exactly this way (a form DER forbids included); critical
    // is then not used.
    std::optional<CriticalFlag> flag = std::nullopt;
};

// One revoked certificate. The serial is an unsigned big-endian number (leading zero bytes do not
// count); it is written as a DER INTEGER, so a serial whose top bit is set gets a leading zero byte.
struct RevokedSerial {
    Bytes serial;
    CrlTime revocationDate{DEFAULT_CRL_THIS_UPDATE};
    // When set, the serial INTEGER's content octets exactly as given (integerWithContent of
    // CertificateBuilder.h); serial is then not used.
    std::optional<Bytes> content = std::nullopt;
    // The entry's crlEntryExtensions, in list order; none are written when empty.
    std::vector<RawExtension> extensions = {};
};

// What is done to the real signature after signing.
enum class SignatureDefect {
    None,
    FlippedBit,  // the last bit of the DER ECDSA-Sig-Value inverted: still DER, no longer valid
    NotDerEcdsa, // the ECDSA-Sig-Value's SEQUENCE tag (0x30) turned into a SET tag (0x31)
    Empty,       // an empty bit string
};

// Builds version-2 CRLs signed with ECDSA over SHA-256. By default: issued by the root CA name, thisUpdate
// and nextUpdate the defaults above (UTCTime), no revoked certificates, and the extensions CRL Number 1
// and Authority Key Identifier holding the SHA-1 key identifier of the signer's public key. Revoked
// entries are written in list order; the extensions in the order CRL Number, Authority Key Identifier,
// then extraExtensions in list order. Every field can be set or removed; der() and pem() sign anew on
// each call.
class CrlBuilder {
public:
    explicit CrlBuilder(const KeyPair& signingKey);

    KeyPair signer;
    NameSpec issuer = pkiName("Movra ZUV Root CA");
    CrlTime thisUpdate{DEFAULT_CRL_THIS_UPDATE};
    // Absent when empty.
    std::optional<CrlTime> nextUpdate = CrlTime{DEFAULT_CRL_NEXT_UPDATE};
    std::vector<RevokedSerial> revoked;
    // The CRL Number extension's value; the extension is absent when empty.
    std::optional<int64_t> crlNumber = 1;
    // The Authority Key Identifier extension's key identifier; the extension is absent when empty.
    std::optional<Bytes> authorityKeyId;
    std::vector<RawExtension> extraExtensions;
    SignatureDefect signatureDefect = SignatureDefect::None;
    // When set, the signature bit string holds exactly these bytes (signatureDefect is then ignored).
    std::optional<Bytes> signatureValue;

    // Issued by this certificate: the issuer name becomes its subject, the key identifier that of its
    // public key. The signer stays as it is (normally the certificate's key).
    CrlBuilder& issuedBy(const X509* certificate);
    CrlBuilder& issuedBy(std::string_view certificatePem);
    // Appends a revoked entry.
    CrlBuilder& revoke(Bytes serial, CrlTime revocationDate = CrlTime{DEFAULT_CRL_THIS_UPDATE});
    // Appends a revoked entry whose serial INTEGER has exactly these content octets.
    CrlBuilder& revokeContent(Bytes integerContent, CrlTime revocationDate = CrlTime{DEFAULT_CRL_THIS_UPDATE});
    // Appends an extra extension.
    CrlBuilder& addExtension(std::string oid, Bytes value, bool critical = false);
    // Appends an extra extension whose critical flag is written this way.
    CrlBuilder& addExtension(std::string oid, Bytes value, CriticalFlag flag);

    // The CRL's DER encoding.
    Bytes der() const;
    // The CRL as one PEM block ("X509 CRL").
    std::string pem() const;
};

// The SHA-1 key identifier of a public key: SHA-1 over the subjectPublicKey bytes (0x04||X||Y).
Bytes keyIdentifier(std::span<const uint8_t> publicKey);

// A certificate's subject as a NameSpec: every attribute in encoded order, with its stored bytes and
// ASN.1 string type, so that toX509Name() encodes it as the certificate does (multi-valued relative
// names become single-valued ones).
NameSpec subjectNameSpec(const X509* certificate);

// A DER element with a one-byte tag: tag, definite length, content.
Bytes derTlv(uint8_t tag, std::span<const uint8_t> content);

// DER bytes as a PEM block with the given label (such as "X509 CRL").
std::string pemBlock(const std::string& label, std::span<const uint8_t> der);

} // namespace movra::zuv::testpki
