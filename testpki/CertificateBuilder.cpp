/*
 * Turns a CertificateSpec into a signed X.509 certificate as PEM, DER and a decoded OpenSSL
 * object. A preset fills the spec, setters change it and return the builder, and selfSigned or
 * issuedBy passes it to build, which does all the OpenSSL work in one pass. There the names,
 * validity, key and extensions are written first and the signature last, because it covers them.
 * Building leaves the spec unchanged, so one builder can issue several certificates, each with a
 * fresh key unless one was set. Failures reach the caller as exceptions thrown by require.
 */
#include "testpki/CertificateBuilder.h"

#include "opensslhelpers/OpensslTypes.h"
#include "testpki/DerWriter.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <stdexcept>

namespace movra::zuv::testpki {

namespace {

// Turns a failed OpenSSL call into an exception; the Owner objects of the callers release what was
// made so far. The text is built before the check, so it must be valid to compute on success too.
void require(bool condition, const std::string& what)
{
    if (!condition) {
        throw std::runtime_error("test PKI: " + what);
    }
}

// The SHA-1 key identifier of a public key (over 0x04||X||Y).
Bytes sha1KeyIdentifier(const KeyPair& key)
{
    const Bytes publicKey = key.publicKeyUncompressed();
    // The buffer has room for the largest digest OpenSSL makes and is cut to the real length
    // afterwards, 20 bytes for SHA-1.
    Bytes digest(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    require(EVP_Digest(publicKey.data(), publicKey.size(), digest.data(), &length, EVP_sha1(), nullptr) == 1, "SHA-1");
    digest.resize(length);
    return digest;
}

// AuthorityKeyIdentifier ::= SEQUENCE { keyIdentifier [0] IMPLICIT OCTET STRING }
Bytes authorityKeyIdentifierDer(const Bytes& keyId)
{
    // With IMPLICIT tagging the [0] tag replaces the OCTET STRING tag, so the key id follows it
    // directly: a 20-byte id gives 30 16 80 14 and then the id.
    return der::sequence({der::contextSpecific(0, false, keyId)});
}

// SubjectKeyIdentifier ::= OCTET STRING
Bytes subjectKeyIdentifierDer(const Bytes& keyId)
{
    return der::octetString(keyId);
}

// CRLDistributionPoints ::= SEQUENCE OF DistributionPoint { distributionPoint [0] { fullName [0]
//     GeneralNames { uniformResourceIdentifier [6] IA5String } } }
Bytes crlDistributionPointsDer(const std::string& uri)
{
    // Built from the inside out. The URI is a primitive [6], while both [0] levels hold further
    // elements and are therefore constructed. The span only views the characters of uri.
    const Bytes uriName =
        der::contextSpecific(6, false, std::span(reinterpret_cast<const uint8_t*>(uri.data()), uri.size()));
    const Bytes fullName = der::contextSpecific(0, true, uriName);
    const Bytes pointName = der::contextSpecific(0, true, fullName);
    return der::sequence({der::sequence({pointName})});
}

// KeyUsage ::= BIT STRING, bit 0 the most significant bit of the first byte, trailing zeros dropped.
Bytes keyUsageDer(uint16_t bits)
{
    // The highest set bit decides both the number of bytes and the number of unused bits. For
    // KEY_CERT_SIGN | CRL_SIGN (bits 5 and 6) it is 6, so there is one byte, 0x04 | 0x02 = 0x06,
    // with 7 - 6 = 1 unused bit.
    int highest = -1;
    for (int bit = 0; bit < 16; ++bit) {
        if ((bits & (1u << bit)) != 0) {
            highest = bit;
        }
    }
    // Without any bit there is no last byte to count unused bits in, so the bit string is empty
    // with an unused count of 0.
    if (highest < 0) {
        return der::bitString({}, 0);
    }
    Bytes content(static_cast<size_t>(highest / 8 + 1), 0);
    for (int bit = 0; bit <= highest; ++bit) {
        if ((bits & (1u << bit)) != 0) {
            // The numbering runs from opposite ends: bit 0 of the argument is its lowest bit but
            // becomes 0x80 in byte 0, and bit 8 becomes 0x80 in byte 1.
            content[static_cast<size_t>(bit / 8)] |= static_cast<uint8_t>(0x80u >> (bit % 8));
        }
    }
    return der::bitString(content, static_cast<uint8_t>(7 - highest % 8));
}

// BasicConstraints ::= SEQUENCE { cA BOOLEAN DEFAULT FALSE, pathLenConstraint INTEGER OPTIONAL }
Bytes basicConstraintsDer(bool isCa, std::optional<int64_t> pathLength)
{
    std::vector<Bytes> parts;
    // DER leaves out a value equal to its default, so a certificate that is not a CA gets an empty
    // SEQUENCE (30 00). A path length given for it is not written.
    if (isCa) {
        parts.push_back(der::boolean(true));
        if (pathLength) {
            parts.push_back(der::integer(*pathLength));
        }
    }
    return der::sequence(parts);
}

openssl::Asn1TimePtr makeTime(const CertificateTime& time)
{
    openssl::Asn1TimePtr result;
    const auto seconds = static_cast<time_t>(time.seconds);
    // A raw text wins over seconds and is stored without a check of its format, which lets a test
    // write an unreadable date. Auto counts as UTCTime here.
    if (time.rawText) {
        result.reset(ASN1_STRING_type_new(time.encoding == TimeEncoding::GeneralizedTime ? V_ASN1_GENERALIZEDTIME
                                                                                         : V_ASN1_UTCTIME));
        require(result &&
                    ASN1_STRING_set(result.get(), time.rawText->data(), static_cast<int>(time.rawText->size())) == 1,
                "raw time");
        return result;
    }
    // Given null, each of these functions allocates a new time object, or returns null when the
    // time does not fit the encoding. UTCTime ends with 2049, so a later time with UtcTime reaches
    // the require below as null and throws.
    switch (time.encoding) {
    case TimeEncoding::Auto:
        result.reset(ASN1_TIME_set(nullptr, seconds));
        break;
    case TimeEncoding::UtcTime:
        result.reset(ASN1_UTCTIME_set(nullptr, seconds));
        break;
    case TimeEncoding::GeneralizedTime:
        result.reset(ASN1_GENERALIZEDTIME_set(nullptr, seconds));
        break;
    }
    require(result != nullptr, "time " + std::to_string(time.seconds) + " cannot be written in this encoding");
    return result;
}

// X509_add_ext stores a copy, so the local extension is still released here. Position -1 appends,
// which makes the order of calls the order in the certificate. Nothing checks whether the OID is
// already present.
void addExtension(X509& certificate, const std::string& oid, const Bytes& value, CriticalFlag critical)
{
    const openssl::X509ExtensionPtr extension = extensionWithFlag(oid, value, critical);
    require(X509_add_ext(&certificate, extension.get(), -1) == 1, "add extension " + oid);
}

// Runs an OpenSSL i2d function twice: with null it returns the length, then it writes the bytes.
// The second call moves the pointer it is given past the output, hence the separate cursor. An
// error gives a length of 0 or less and throws.
template <typename Encoder>
Bytes encodeWith(Encoder encoder, const std::string& what)
{
    const int length = encoder(nullptr);
    require(length > 0, what);
    Bytes out(static_cast<size_t>(length));
    unsigned char* cursor = out.data();
    require(encoder(&cursor) == length, what);
    return out;
}

// Wraps the bytes as they are instead of encoding an X509 object, so a certificate that OpenSSL
// cannot decode still gets its PEM block.
std::string pemFromDer(const Bytes& der)
{
    const openssl::BioPtr bio(BIO_new(BIO_s_mem()));
    require(bio && PEM_write_bio(bio.get(), PEM_STRING_X509, "", der.data(), static_cast<long>(der.size())) > 0, "PEM");
    char* text = nullptr;
    // The text belongs to the BIO, so it is copied into the string before the BIO is released.
    const long length = BIO_get_mem_data(bio.get(), &text);
    return std::string(text, static_cast<size_t>(length));
}

// A null issuer means self-signed: the subject's own key and name then take the issuer's place.
IssuedCertificate build(const CertificateSpec& spec, const IssuedCertificate* issuer)
{
    const KeyPair subjectKey = spec.subjectKey ? *spec.subjectKey : KeyPair::generate();
    const KeyPair& issuerKey = issuer != nullptr ? issuer->keyPair : subjectKey;
    // The override changes only who signs. The issuer name and the authority key id below still
    // come from the real issuer, so the signature alone is wrong.
    const KeyPair& signingKey = spec.signingKeyOverride ? *spec.signingKeyOverride : issuerKey;

    const openssl::X509Ptr certificate(X509_new());
    require(certificate != nullptr, "X509_new");
    X509* x = certificate.get();
    // The version field counts from 0, so version 3 is stored as 2.
    require(X509_set_version(x, spec.version - 1) == 1, "version");

    // Going through a number drops leading zero bytes and keeps the serial positive: {0x80, 0x01}
    // is written as 00 80 01, and {0x00, 0x05} as 05. Exact octets need serialContent, which takes
    // precedence.
    const openssl::BignumPtr serial(
        BN_bin2bn(spec.serialNumber.data(), static_cast<int>(spec.serialNumber.size()), nullptr));
    const openssl::Asn1IntegerPtr serialInteger =
        spec.serialContent ? integerWithContent(*spec.serialContent)
                           : openssl::Asn1IntegerPtr(serial ? BN_to_ASN1_INTEGER(serial.get(), nullptr) : nullptr);
    require(serialInteger && X509_set_serialNumber(x, serialInteger.get()) == 1, "serial");

    const openssl::X509NamePtr subjectName = spec.subject.toX509Name();
    require(X509_set_subject_name(x, subjectName.get()) == 1, "subject");
    // An explicit name comes first, then the issuer's subject, then the certificate's own subject.
    // An issuer whose x509 is null has no subject to give, so it needs issuerName set.
    if (spec.issuerName) {
        require(X509_set_issuer_name(x, spec.issuerName->toX509Name().get()) == 1, "issuer");
    } else if (issuer != nullptr) {
        require(X509_set_issuer_name(x, issuer->subjectName()) == 1, "issuer");
    } else {
        require(X509_set_issuer_name(x, subjectName.get()) == 1, "issuer");
    }

    // The set1 functions copy the time, so the temporary may end with the statement.
    require(X509_set1_notBefore(x, makeTime(spec.notBefore).get()) == 1, "notBefore");
    require(X509_set1_notAfter(x, makeTime(spec.notAfter).get()) == 1, "notAfter");
    require(X509_set_pubkey(x, subjectKey.get()) == 1, "public key");

    Bytes authorityKeyId;
    // The issuer's own subject key id is preferred, so that the two match even if the issuer
    // carries an unusual one. The hash of the issuer key serves when self-signing, when the issuer
    // was not decoded or when it has no such extension. The pointer is borrowed from the issuer's
    // x509, so its bytes are copied.
    const ASN1_OCTET_STRING* issuerKeyId =
        issuer != nullptr && issuer->x509 ? X509_get0_subject_key_id(issuer->x509.get()) : nullptr;
    if (issuerKeyId != nullptr) {
        authorityKeyId.assign(ASN1_STRING_get0_data(issuerKeyId),
                              ASN1_STRING_get0_data(issuerKeyId) + ASN1_STRING_length(issuerKeyId));
    } else {
        authorityKeyId = sha1KeyIdentifier(issuerKey);
    }
    // Omission wins: a flag set for an omitted extension has no effect.
    const auto wanted = [&](RequiredExtension extension) { return spec.omittedExtensions.count(extension) == 0; };
    const auto flagOf = [&](RequiredExtension extension, CriticalFlag byDefault) {
        const auto found = spec.requiredExtensionFlags.find(extension);
        return found != spec.requiredExtensionFlags.end() ? found->second : byDefault;
    };
    if (wanted(RequiredExtension::AuthorityKeyIdentifier)) {
        addExtension(*x, "2.5.29.35", authorityKeyIdentifierDer(authorityKeyId),
                     flagOf(RequiredExtension::AuthorityKeyIdentifier, CriticalFlag::Absent));
    }
    if (wanted(RequiredExtension::CrlDistributionPoints)) {
        addExtension(*x, "2.5.29.31", crlDistributionPointsDer(spec.crlDistributionPoint),
                     flagOf(RequiredExtension::CrlDistributionPoints, CriticalFlag::Absent));
    }
    if (wanted(RequiredExtension::SubjectKeyIdentifier)) {
        addExtension(*x, "2.5.29.14", subjectKeyIdentifierDer(sha1KeyIdentifier(subjectKey)),
                     flagOf(RequiredExtension::SubjectKeyIdentifier, CriticalFlag::Absent));
    }
    if (wanted(RequiredExtension::KeyUsage)) {
        addExtension(*x, "2.5.29.15", keyUsageDer(spec.keyUsage),
                     flagOf(RequiredExtension::KeyUsage, CriticalFlag::True));
    }
    if (wanted(RequiredExtension::BasicConstraints)) {
        addExtension(*x, "2.5.29.19", basicConstraintsDer(spec.isCa, spec.pathLength),
                     flagOf(RequiredExtension::BasicConstraints, CriticalFlag::True));
    }
    if (spec.platformExtension) {
        addExtension(*x, std::string(platform_oid::EXTENSION), spec.platformExtension->der(),
                     spec.platformExtensionFlag);
    }
    // These are appended without regard to what is there. Leaving out a required extension and
    // adding its OID here replaces it with a handmade value; adding it without the omission writes
    // it twice.
    for (const CertificateExtension& extension : spec.extraExtensions) {
        addExtension(*x, extension.oid, extension.value, extension.critical);
    }

    // Signing must follow the last change to a field, since the signature covers them all. It also
    // fills in the signature algorithm, which the override below reads back. The result is the
    // signature length, hence the test for more than 0.
    require(X509_sign(x, signingKey.get(), EVP_sha256()) > 0, "sign");

    Bytes der;
    // The outer SEQUENCE is put together by hand from the signed part, the algorithm and the given
    // bytes, so that only the signature value differs from a normal certificate.
    if (spec.signatureOverride) {
        const Bytes tbs = encodeWith([x](unsigned char** out) { return i2d_re_X509_tbs(x, out); }, "TBS");
        const ASN1_BIT_STRING* signature = nullptr;
        const X509_ALGOR* algorithm = nullptr;
        X509_get0_signature(&signature, &algorithm, x);
        const Bytes algorithmDer =
            encodeWith([algorithm](unsigned char** out) { return i2d_X509_ALGOR(algorithm, out); }, "algorithm");
        der = der::sequence({tbs, algorithmDer, der::bitString(*spec.signatureOverride)});
    } else {
        der = encodeWith([x](unsigned char** out) { return i2d_X509(x, out); }, "certificate");
    }

    // Decoding the final bytes, rather than keeping x, makes x509 show what a reader of the DER
    // sees, the replaced signature included. A failure is not an error here and leaves x509 null;
    // X509_free accepts the null that shared_ptr then passes to it.
    const unsigned char* cursor = der.data();
    std::shared_ptr<X509> decoded(d2i_X509(nullptr, &cursor, static_cast<long>(der.size())), X509_free);
    return IssuedCertificate{pemFromDer(der), der, subjectKey, std::move(decoded)};
}

} // namespace

// The two forms that DER does not allow, TrueAsOne and ExplicitFalse, cannot be reached from a
// bool and must be named by the caller.
CriticalFlag criticalFlag(bool critical)
{
    return critical ? CriticalFlag::True : CriticalFlag::Absent;
}

// The name is borrowed and is valid as long as the decoded certificate lives.
const X509_NAME* IssuedCertificate::subjectName() const
{
    return x509 ? X509_get_subject_name(x509.get()) : nullptr;
}

// The reference wrappers avoid copying whole certificates into the list. Each PEM block ends with
// a line break, so no separator is needed; an empty list gives an empty string.
std::string pemChain(std::initializer_list<std::reference_wrapper<const IssuedCertificate>> certificates)
{
    std::string chain;
    for (const IssuedCertificate& certificate : certificates) {
        chain += certificate.pem;
    }
    return chain;
}

// Path length 1 leaves room for one intermediate CA below the root. The serial is fixed, as in the
// other presets, so two certificates from one preset share it unless serial is called.
CertificateBuilder CertificateBuilder::rootCa()
{
    CertificateSpec spec;
    spec.subject = pkiName("Movra ZUV Root CA");
    spec.serialNumber = {0x01};
    spec.isCa = true;
    spec.pathLength = 1;
    spec.keyUsage = key_usage::KEY_CERT_SIGN | key_usage::CRL_SIGN;
    spec.crlDistributionPoint = "https://pki.movra.example/zuv/rootca.crl";
    return CertificateBuilder(std::move(spec));
}

// Path length 0 allows no further CA below this one, only end certificates.
CertificateBuilder CertificateBuilder::platformCa()
{
    CertificateSpec spec;
    spec.subject = pkiName("Movra ZUV PCK Platform CA");
    spec.serialNumber = {0x02};
    spec.isCa = true;
    spec.pathLength = 0;
    spec.keyUsage = key_usage::KEY_CERT_SIGN | key_usage::CRL_SIGN;
    spec.crlDistributionPoint = "https://pki.movra.example/zuv/rootca.crl";
    return CertificateBuilder(std::move(spec));
}

// Starts from platformCa and replaces the name and serial, so a change to that preset also changes
// this one.
CertificateBuilder CertificateBuilder::processorCa()
{
    CertificateBuilder builder = platformCa();
    builder.spec.subject = pkiName("Movra ZUV PCK Processor CA");
    builder.spec.serialNumber = {0x03};
    return builder;
}

CertificateBuilder CertificateBuilder::tcbSigning()
{
    CertificateSpec spec;
    spec.subject = pkiName("Movra ZUV TCB Signing");
    spec.serialNumber = {0x04};
    // Must be set, because a CertificateSpec is a CA by default. The default key usage is also
    // that of a CA and is replaced below.
    spec.isCa = false;
    spec.keyUsage = key_usage::DIGITAL_SIGNATURE | key_usage::NON_REPUDIATION;
    spec.crlDistributionPoint = "https://pki.movra.example/zuv/rootca.crl";
    return CertificateBuilder(std::move(spec));
}

CertificateBuilder CertificateBuilder::pckCertificate()
{
    CertificateSpec spec;
    spec.subject = pkiName("Movra ZUV PCK Certificate");
    spec.serialNumber = {0x05};
    spec.isCa = false;
    spec.keyUsage = key_usage::DIGITAL_SIGNATURE | key_usage::NON_REPUDIATION;
    spec.crlDistributionPoint = "https://pki.movra.example/zuv/pckcrl.crl";
    // A default spec has no platform extension, and this is the one preset that adds it.
    // withoutPlatformExtension takes it out again.
    spec.platformExtension = PlatformExtensionBuilder();
    return CertificateBuilder(std::move(spec));
}

CertificateBuilder& CertificateBuilder::subject(NameSpec name)
{
    spec.subject = std::move(name);
    return *this;
}

// Changes one attribute and keeps the rest of the name, whereas subject replaces the whole name.
CertificateBuilder& CertificateBuilder::subjectAttribute(int nid, const std::string& value, int stringType)
{
    spec.subject.set(nid, value, stringType);
    return *this;
}

// Affects the name alone; the certificate is still signed with the key of the issuer passed to
// issuedBy.
CertificateBuilder& CertificateBuilder::issuerName(NameSpec name)
{
    spec.issuerName = std::move(name);
    return *this;
}

CertificateBuilder& CertificateBuilder::serial(Bytes serialNumber)
{
    spec.serialNumber = std::move(serialNumber);
    return *this;
}

CertificateBuilder& CertificateBuilder::version(int number)
{
    spec.version = number;
    return *this;
}

CertificateBuilder& CertificateBuilder::validity(CertificateTime notBefore, CertificateTime notAfter)
{
    spec.notBefore = std::move(notBefore);
    spec.notAfter = std::move(notAfter);
    return *this;
}

// Both times get the Auto encoding; another encoding or a raw text needs the overload taking
// CertificateTime.
CertificateBuilder& CertificateBuilder::validity(int64_t notBefore, int64_t notAfter)
{
    return validity(CertificateTime{notBefore}, CertificateTime{notAfter});
}

// Keeps a copy of the key pair. Certificates built with the same key also get the same subject key
// identifier.
CertificateBuilder& CertificateBuilder::key(const KeyPair& subjectKey)
{
    spec.subjectKey = subjectKey;
    return *this;
}

// Repeated calls add up.
CertificateBuilder& CertificateBuilder::without(RequiredExtension extension)
{
    spec.omittedExtensions.insert(extension);
    return *this;
}

// Platform and extra extensions are kept, so the result may still carry extensions.
CertificateBuilder& CertificateBuilder::withoutRequiredExtensions()
{
    spec.omittedExtensions = {RequiredExtension::AuthorityKeyIdentifier, RequiredExtension::CrlDistributionPoints,
                              RequiredExtension::SubjectKeyIdentifier, RequiredExtension::KeyUsage,
                              RequiredExtension::BasicConstraints};
    return *this;
}

CertificateBuilder& CertificateBuilder::criticalFlag(RequiredExtension extension, CriticalFlag flag)
{
    spec.requiredExtensionFlags[extension] = flag;
    return *this;
}

CertificateBuilder& CertificateBuilder::platformExtension(PlatformExtensionBuilder extension, bool critical)
{
    // The namespace is spelled out because the member function criticalFlag hides the free
    // function inside the class.
    return platformExtension(std::move(extension), testpki::criticalFlag(critical));
}

CertificateBuilder& CertificateBuilder::platformExtension(PlatformExtensionBuilder extension, CriticalFlag flag)
{
    spec.platformExtension = std::move(extension);
    spec.platformExtensionFlag = flag;
    return *this;
}

CertificateBuilder& CertificateBuilder::withoutPlatformExtension()
{
    // The flag set earlier stays in the spec but has no effect without the extension.
    spec.platformExtension.reset();
    return *this;
}

CertificateBuilder& CertificateBuilder::extension(std::string oid, Bytes derValue, bool critical)
{
    return extension(std::move(oid), std::move(derValue), testpki::criticalFlag(critical));
}

// Each call adds one more extension, even for an OID given before, and the order of calls is the
// order in the certificate.
CertificateBuilder& CertificateBuilder::extension(std::string oid, Bytes derValue, CriticalFlag flag)
{
    spec.extraExtensions.push_back(CertificateExtension{std::move(oid), std::move(derValue), flag});
    return *this;
}

CertificateBuilder& CertificateBuilder::signedWith(const KeyPair& signingKey)
{
    spec.signingKeyOverride = signingKey;
    return *this;
}

// An empty value counts as set and gives an empty signature; build still signs first.
CertificateBuilder& CertificateBuilder::signatureValue(Bytes signatureBitStringContent)
{
    spec.signatureOverride = std::move(signatureBitStringContent);
    return *this;
}

IssuedCertificate CertificateBuilder::selfSigned() const
{
    return build(spec, nullptr);
}

// The issuer is read during the call and not kept, so it need not outlive the result.
IssuedCertificate CertificateBuilder::issuedBy(const IssuedCertificate& issuer) const
{
    return build(spec, &issuer);
}

// While this is set, a value given to serial is ignored, whichever was called first.
CertificateBuilder& CertificateBuilder::serialContent(Bytes integerContent)
{
    spec.serialContent = std::move(integerContent);
    return *this;
}

openssl::Asn1IntegerPtr integerWithContent(std::span<const uint8_t> content)
{
    // The sign is read from the first octet, so there must be one.
    require(!content.empty(), "INTEGER content");
    // OpenSSL keeps an INTEGER as a sign (in its type) and a magnitude, and writes the magnitude
    // back without dropping leading zero octets: the two's complement of a negative content is its
    // magnitude, octet for octet.
    const bool negative = (content[0] & 0x80) != 0;
    Bytes magnitude(content.begin(), content.end());
    if (negative) {
        bool carry = true;
        // Negates from the last octet to the first by inverting and adding 1. FF 80 (-128) becomes
        // 00 80: 80 inverts to 7F and plus 1 is 80, which ends the carry, then FF inverts to 00.
        // The leading 00 stays and is written back as FF.
        for (auto octet = magnitude.rbegin(); octet != magnitude.rend(); ++octet) {
            *octet = static_cast<uint8_t>(~*octet + (carry ? 1 : 0));
            // The carry goes on only while an octet wraps to 0: FE 00 (-512) gives 00 with a
            // carry, then 01 + 1 = 02, so 02 00.
            carry = carry && *octet == 0;
        }
    }
    openssl::Asn1IntegerPtr integer(ASN1_STRING_type_new(negative ? V_ASN1_NEG_INTEGER : V_ASN1_INTEGER));
    require(integer && ASN1_STRING_set(integer.get(), magnitude.data(), static_cast<int>(magnitude.size())) == 1,
            "INTEGER content");
    return integer;
}

// Extension ::= SEQUENCE { extnID OBJECT IDENTIFIER, critical BOOLEAN DEFAULT FALSE,
//                          extnValue OCTET STRING }
// Decoded from DER written here, so that OpenSSL keeps the flag octet as written (01 and an
// explicit 00 included) and writes it back unchanged into the signed certificate or CRL.
openssl::X509ExtensionPtr extensionWithFlag(const std::string& oid, const Bytes& value, CriticalFlag critical)
{
    // The order of the pushes is the order of the fields in the SEQUENCE, so the flag must come
    // between the OID and the value.
    std::vector<Bytes> fields = {der::objectIdentifier(oid)};
    switch (critical) {
    case CriticalFlag::Absent:
        break;
    case CriticalFlag::True:
        fields.push_back(der::tlv(der::TAG_BOOLEAN, Bytes{0xFF}));
        break;
    case CriticalFlag::TrueAsOne:
        fields.push_back(der::tlv(der::TAG_BOOLEAN, Bytes{0x01}));
        break;
    case CriticalFlag::ExplicitFalse:
        fields.push_back(der::tlv(der::TAG_BOOLEAN, Bytes{0x00}));
        break;
    }
    fields.push_back(der::octetString(value));
    const Bytes encoded = der::sequence(fields);
    const unsigned char* cursor = encoded.data();
    openssl::X509ExtensionPtr extension(d2i_X509_EXTENSION(nullptr, &cursor, static_cast<long>(encoded.size())));
    // Decoding moves the cursor to the end of what it read, so this also requires that the whole
    // encoding was used. The value itself is not interpreted and may hold arbitrary bytes.
    require(extension && cursor == encoded.data() + encoded.size(), "extension " + oid);
    return extension;
}

} // namespace movra::zuv::testpki
