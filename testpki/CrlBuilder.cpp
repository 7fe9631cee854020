/*
 * Builds X.509 CRLs through OpenSSL, including malformed ones that a test asks for. The chained
 * methods only change the builder's fields; der() then fills a new X509_CRL from them, signs it
 * and returns OpenSSL's encoding. When a signature defect or a fixed signature value is set, it
 * instead takes the signed CRL apart and joins the pieces again with derTlv. The builder itself is
 * left unchanged, so it can be edited and encoded again. Failed OpenSSL calls and times that do
 * not fit their form surface as std::runtime_error through require.
 */
#include "testpki/CrlBuilder.h"

#include "testpki/CertificateBuilder.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <stdexcept>

namespace movra::zuv::testpki {

namespace {

using AuthorityKeyIdPtr = openssl::Owner<AUTHORITY_KEYID, AUTHORITY_KEYID_free>;

// Throws rather than asserts, so the check stays in release builds and the owning pointers free
// their OpenSSL objects as the stack unwinds.
void require(bool condition, const std::string& what)
{
    if (!condition) {
        throw std::runtime_error("test PKI: CRL: " + what);
    }
}

// Month and day count from 1, as they are printed. The year is 64 bits wide because an int64_t
// count of seconds reaches years beyond int; timeText checks its range before narrowing it.
struct CivilTime {
    int64_t year;
    int month;
    int day;
    int hour;
    int minute;
    int second;
};

// Seconds since the epoch as a proleptic Gregorian date and time of day in UTC.
CivilTime civilTime(int64_t seconds)
{
    int64_t days = seconds / 86400;
    int64_t secondOfDay = seconds % 86400;
    // Division truncates toward zero, so times before 1970 need a step back: second -1 gives day 0
    // and remainder -1, which becomes day -1 and second 86399, or 1969-12-31 23:59:59.
    if (secondOfDay < 0) {
        secondOfDay += 86400;
        --days;
    }
    // Days since 1970-01-01 to year, month, day, counting in 400-year eras that start on 0000-03-01.
    const int64_t shifted = days + 719468;
    // An era has 146097 days. Subtracting 146096 first makes the division round down for negative
    // values: shifted -1 falls in era -1 as its day 146096, not in era 0 with a negative day.
    const int64_t era = (shifted >= 0 ? shifted : shifted - 146096) / 146097;
    const int64_t dayOfEra = shifted - era * 146097;
    // Takes out the leap days so that dividing by 365 gives the year; the last term keeps day
    // 146096 in year 399 instead of 400. For 1970-01-01, shifted is 719468, era 4 and dayOfEra
    // 135080, giving (135080 - 92 + 3 - 0) / 365 = 369.
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Years that start in March have the leap day at their end, so month lengths follow a fixed
    // pattern of 153 days per five months. Day of year 306 gives index 10, which is January, and
    // day 306 - 306 + 1 = 1.
    const int64_t monthIndex = (5 * dayOfYear + 2) / 153;
    const int64_t day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    const int64_t month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    // January and February belong to the March-based year that began in the calendar year before,
    // so they add one: 369 + 1600 + 1 = 1970.
    const int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    return CivilTime{year,
                     static_cast<int>(month),
                     static_cast<int>(day),
                     static_cast<int>(secondOfDay / 3600),
                     static_cast<int>(secondOfDay / 60 % 60),
                     static_cast<int>(secondOfDay % 60)};
}

// The time's content text and its ASN.1 type.
std::pair<std::string, int> timeText(const CrlTime& time)
{
    const int type = time.form == TimeForm::GeneralizedTime ? V_ASN1_GENERALIZEDTIME : V_ASN1_UTCTIME;
    // Raw text returns before the year checks, so seconds plays no part in it.
    if (!time.rawText.empty()) {
        return {time.rawText, type};
    }
    const CivilTime civil = civilTime(time.seconds);
    const bool fitsUtcTime = civil.year >= 1950 && civil.year <= 2049;
    const bool utc = time.form == TimeForm::UtcTime || (time.form == TimeForm::Standard && fitsUtcTime);
    // Can fail only for a forced UtcTime: under Standard, a year such as 2050 has already fallen
    // through to GeneralizedTime.
    require(!utc || fitsUtcTime, "UTCTime holds only the years 1950 to 2049");
    require(civil.year >= 0 && civil.year <= 9999, "GeneralizedTime holds only the years 0 to 9999");
    char text[32];
    if (utc) {
        // Keeps two digits of the year, which is unambiguous only within 1950 to 2049. The default
        // thisUpdate becomes "240101000000Z".
        std::snprintf(text, sizeof text, "%02d%02d%02d%02d%02d%02dZ", static_cast<int>(civil.year % 100), civil.month,
                      civil.day, civil.hour, civil.minute, civil.second);
        return {text, V_ASN1_UTCTIME};
    }
    std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02dZ", static_cast<int>(civil.year), civil.month, civil.day,
                  civil.hour, civil.minute, civil.second);
    return {text, V_ASN1_GENERALIZEDTIME};
}

openssl::Asn1TimePtr makeTime(const CrlTime& time)
{
    const auto [text, type] = timeText(time);
    openssl::Asn1TimePtr result(ASN1_STRING_type_new(type));
    // ASN1_STRING_set copies the bytes without checking that they form a time, as
    // ASN1_TIME_set_string would, so malformed raw text reaches the CRL unaltered.
    require(result && ASN1_STRING_set(result.get(), text.data(), static_cast<int>(text.size())) == 1, "time " + text);
    return result;
}

openssl::Asn1IntegerPtr unsignedInteger(const Bytes& magnitude)
{
    // Going through a BIGNUM drops leading zero bytes, and the INTEGER encoding adds one back
    // where the top bit is set: both {0x80} and {0x00, 0x80} are written with content 00 80. An
    // empty magnitude becomes zero.
    const openssl::BignumPtr number(BN_bin2bn(magnitude.data(), static_cast<int>(magnitude.size()), nullptr));
    require(number != nullptr, "serial number");
    openssl::Asn1IntegerPtr integer(BN_to_ASN1_INTEGER(number.get(), nullptr));
    require(integer != nullptr, "serial number");
    return integer;
}

openssl::X509ExtensionPtr rawExtension(const RawExtension& raw)
{
    if (raw.flag) {
        return extensionWithFlag(raw.oid, raw.value, *raw.flag);
    }
    // The 0 makes OBJ_txt2obj accept registered names as well as dotted text.
    const openssl::Asn1ObjectPtr object(OBJ_txt2obj(raw.oid.c_str(), 0));
    require(object != nullptr, "object identifier " + raw.oid);
    const openssl::Asn1OctetStringPtr value(ASN1_OCTET_STRING_new());
    require(value && ASN1_OCTET_STRING_set(value.get(), raw.value.data(), static_cast<int>(raw.value.size())) == 1,
            "extension value");
    // The extension holds copies of the object and the value, so both owners may free theirs on
    // return.
    openssl::X509ExtensionPtr extension(
        X509_EXTENSION_create_by_OBJ(nullptr, object.get(), raw.critical ? 1 : 0, value.get()));
    require(extension != nullptr, "extension " + raw.oid);
    return extension;
}

void addRevoked(X509_CRL* crl, const RevokedSerial& entry)
{
    openssl::X509RevokedPtr revoked(X509_REVOKED_new());
    require(revoked != nullptr, "revoked entry");
    const openssl::Asn1IntegerPtr serial =
        entry.content ? integerWithContent(*entry.content) : unsignedInteger(entry.serial);
    const openssl::Asn1TimePtr date = makeTime(entry.revocationDate);
    // Both setters copy their argument, so serial and date are still freed here.
    require(X509_REVOKED_set_serialNumber(revoked.get(), serial.get()) == 1 &&
                X509_REVOKED_set_revocationDate(revoked.get(), date.get()) == 1,
            "revoked entry fields");
    for (const RawExtension& extension : entry.extensions) {
        require(X509_REVOKED_add_ext(revoked.get(), rawExtension(extension).get(), -1) == 1,
                "add entry extension " + extension.oid);
    }
    // add0 takes over the entry only when it succeeds. Releasing it before this check would leak
    // it on failure, and not releasing it afterwards would free it twice.
    require(X509_CRL_add0_revoked(crl, revoked.get()) == 1, "add revoked entry");
    static_cast<void>(revoked.release()); // now owned by the CRL
}

void addCrlNumber(X509_CRL* crl, int64_t value)
{
    const openssl::Asn1IntegerPtr number(ASN1_INTEGER_new());
    require(number && ASN1_INTEGER_set_int64(number.get(), value) == 1, "CRL number");
    // The 0 marks the extension as not critical, and X509V3_ADD_APPEND adds it without looking for
    // one of the same type.
    require(X509_CRL_add1_ext_i2d(crl, NID_crl_number, number.get(), 0, X509V3_ADD_APPEND) == 1, "add CRL number");
}

void addAuthorityKeyId(X509_CRL* crl, const Bytes& keyId)
{
    AuthorityKeyIdPtr authorityKeyId(AUTHORITY_KEYID_new());
    require(authorityKeyId != nullptr, "authority key identifier");
    // From here keyid belongs to authorityKeyId and is freed with it, even when the next check
    // throws. The issuer and serial fields stay absent.
    authorityKeyId->keyid = ASN1_OCTET_STRING_new();
    require(authorityKeyId->keyid != nullptr &&
                ASN1_OCTET_STRING_set(authorityKeyId->keyid, keyId.data(), static_cast<int>(keyId.size())) == 1,
            "authority key identifier");
    require(X509_CRL_add1_ext_i2d(crl, NID_authority_key_identifier, authorityKeyId.get(), 0, X509V3_ADD_APPEND) == 1,
            "add authority key identifier");
}

void addRawExtension(X509_CRL* crl, const RawExtension& raw)
{
    // Stores a copy at the end of the list and does not look for duplicates, so an identifier
    // given twice, or one already written by the functions above, appears twice.
    require(X509_CRL_add_ext(crl, rawExtension(raw).get(), -1) == 1, "add extension " + raw.oid);
}

// Encodes in two passes: a null target yields the length, then the bytes are written through a
// cursor that i2d advances, which is why der.data() is not passed itself.
template <typename Object>
Bytes encode(int (*i2d)(const Object*, unsigned char**), const Object* object)
{
    const int length = i2d(object, nullptr);
    require(length > 0, "DER encoding");
    Bytes der(static_cast<size_t>(length));
    unsigned char* cursor = der.data();
    require(i2d(object, &cursor) == length, "DER encoding");
    return der;
}

// Repeats the two passes of encode because i2d_re_X509_CRL_tbs takes a non-const CRL, which
// encode's parameter type does not match. Called after signing with no field changed since, it
// gives the bytes that the signature covers.
Bytes tbsEncoding(X509_CRL* crl)
{
    const int length = i2d_re_X509_CRL_tbs(crl, nullptr);
    require(length > 0, "TBS encoding");
    Bytes der(static_cast<size_t>(length));
    unsigned char* cursor = der.data();
    require(i2d_re_X509_CRL_tbs(crl, &cursor) == length, "TBS encoding");
    return der;
}

void append(Bytes& target, std::span<const uint8_t> bytes)
{
    target.insert(target.end(), bytes.begin(), bytes.end());
}

} // namespace

// Only the key identifier follows the signing key. The issuer name keeps its default until
// issuedBy or an assignment changes it.
CrlBuilder::CrlBuilder(const KeyPair& signingKey)
    : signer(signingKey), authorityKeyId(keyIdentifier(signingKey.publicKeyUncompressed()))
{
}

CrlBuilder& CrlBuilder::issuedBy(const X509* certificate)
{
    require(certificate != nullptr, "no issuer certificate");
    issuer = subjectNameSpec(certificate);
    // The bit string holds the key bytes alone, without the algorithm around them. For an
    // uncompressed EC key these are the bytes the constructor hashes, so both routes give the same
    // identifier.
    const ASN1_BIT_STRING* publicKey = X509_get0_pubkey_bitstr(certificate);
    require(publicKey != nullptr, "issuer certificate without public key");
    const unsigned char* data = ASN1_STRING_get0_data(publicKey);
    authorityKeyId = keyIdentifier(std::span<const uint8_t>(data, static_cast<size_t>(ASN1_STRING_length(publicKey))));
    return *this;
}

CrlBuilder& CrlBuilder::issuedBy(std::string_view certificatePem)
{
    const openssl::BioPtr bio(BIO_new_mem_buf(certificatePem.data(), static_cast<int>(certificatePem.size())));
    require(bio != nullptr, "memory BIO");
    const openssl::X509Ptr certificate(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    require(certificate != nullptr, "issuer certificate PEM does not decode");
    // The certificate can be freed on return, since the other overload keeps only a copied name
    // and a digest.
    return issuedBy(certificate.get());
}

CrlBuilder& CrlBuilder::revoke(Bytes serial, CrlTime revocationDate)
{
    revoked.push_back(RevokedSerial{std::move(serial), std::move(revocationDate)});
    return *this;
}

CrlBuilder& CrlBuilder::revokeContent(Bytes integerContent, CrlTime revocationDate)
{
    // The empty serial is just a filler: addRevoked uses the content whenever it is set.
    revoked.push_back(RevokedSerial{{}, std::move(revocationDate), std::move(integerContent)});
    return *this;
}

CrlBuilder& CrlBuilder::addExtension(std::string oid, Bytes value, bool critical)
{
    extraExtensions.push_back(RawExtension{std::move(oid), std::move(value), critical});
    return *this;
}

CrlBuilder& CrlBuilder::addExtension(std::string oid, Bytes value, CriticalFlag flag)
{
    extraExtensions.push_back(RawExtension{std::move(oid), std::move(value), false, flag});
    return *this;
}

Bytes CrlBuilder::der() const
{
    const openssl::X509CrlPtr crl(X509_CRL_new());
    require(crl && X509_CRL_set_version(crl.get(), X509_CRL_VERSION_2) == 1, "new CRL");
    const openssl::X509NamePtr issuerName = issuer.toX509Name();
    require(X509_CRL_set_issuer_name(crl.get(), issuerName.get()) == 1, "issuer name");
    // set1 stores a copy, so the temporary time may end with this statement.
    require(X509_CRL_set1_lastUpdate(crl.get(), makeTime(thisUpdate).get()) == 1, "thisUpdate");
    if (nextUpdate) {
        require(X509_CRL_set1_nextUpdate(crl.get(), makeTime(*nextUpdate).get()) == 1, "nextUpdate");
    }
    for (const RevokedSerial& entry : revoked) {
        addRevoked(crl.get(), entry);
    }
    if (crlNumber) {
        addCrlNumber(crl.get(), *crlNumber);
    }
    if (authorityKeyId) {
        addAuthorityKeyId(crl.get(), *authorityKeyId);
    }
    for (const RawExtension& extension : extraExtensions) {
        addRawExtension(crl.get(), extension);
    }
    // Has to follow every field and extension, because the signature covers the encoding as it
    // stands now. ECDSA normally uses a fresh nonce, so two calls give different bytes; compare or
    // reuse one result rather than calling again.
    require(X509_CRL_sign(crl.get(), signer.get(), EVP_sha256()) > 0, "signing");

    if (signatureDefect == SignatureDefect::None && !signatureValue) {
        return encode(i2d_X509_CRL, crl.get());
    }

    // CertificateList ::= SEQUENCE { tbsCertList, signatureAlgorithm, signatureValue BIT STRING },
    // assembled anew around the changed signature value.
    const ASN1_BIT_STRING* realSignature = nullptr;
    const X509_ALGOR* algorithm = nullptr;
    // Both pointers refer into the CRL and must not be freed; the signature is copied below before
    // it is changed.
    X509_CRL_get0_signature(crl.get(), &realSignature, &algorithm);
    require(realSignature != nullptr && algorithm != nullptr, "signature");
    const unsigned char* realData = ASN1_STRING_get0_data(realSignature);
    Bytes signature(realData, realData + ASN1_STRING_length(realSignature));
    if (signatureValue) {
        signature = *signatureValue;
    } else if (signatureDefect == SignatureDefect::FlippedBit) {
        // The last byte is the low end of the signature's second integer, so flipping a bit there
        // leaves the tags and lengths intact.
        signature.back() ^= 0x01;
    } else if (signatureDefect == SignatureDefect::NotDerEcdsa) {
        signature.front() = 0x31;
    } else {
        signature.clear();
    }
    Bytes bitString{0x00}; // no unused bits
    append(bitString, signature);

    // The signed part and the algorithm are carried over from the real CRL, so that only the
    // signature value differs.
    Bytes content = tbsEncoding(crl.get());
    append(content, encode(i2d_X509_ALGOR, algorithm));
    // An emptied signature leaves just the count of unused bits, written as 03 01 00.
    append(content, derTlv(V_ASN1_BIT_STRING, bitString));
    return derTlv(V_ASN1_SEQUENCE | V_ASN1_CONSTRUCTED, content);
}

std::string CrlBuilder::pem() const
{
    return pemBlock("X509 CRL", der());
}

Bytes keyIdentifier(std::span<const uint8_t> publicKey)
{
    // Sized for the largest digest OpenSSL supports, then cut to the length reported, 20 bytes for
    // SHA-1.
    Bytes digest(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    require(EVP_Digest(publicKey.data(), publicKey.size(), digest.data(), &length, EVP_sha1(), nullptr) == 1, "SHA-1");
    digest.resize(length);
    return digest;
}

NameSpec subjectNameSpec(const X509* certificate)
{
    require(certificate != nullptr, "no certificate");
    const X509_NAME* name = X509_get_subject_name(certificate);
    NameSpec spec;
    for (int index = 0; index < X509_NAME_entry_count(name); ++index) {
        const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, index);
        const int nid = OBJ_obj2nid(X509_NAME_ENTRY_get_object(entry));
        // A NameAttribute records its type as a NID, so a type that OpenSSL does not know could
        // not be written back.
        require(nid != NID_undef, "subject attribute of an unknown type");
        const ASN1_STRING* data = X509_NAME_ENTRY_get_data(entry);
        const char* text = reinterpret_cast<const char*>(ASN1_STRING_get0_data(data));
        // Copied by length, so a NUL inside the value is kept.
        spec.attributes.push_back(NameAttribute{nid, std::string(text, static_cast<size_t>(ASN1_STRING_length(data))),
                                                ASN1_STRING_type(data)});
    }
    return spec;
}

Bytes derTlv(uint8_t tag, std::span<const uint8_t> content)
{
    Bytes element{tag};
    const size_t length = content.size();
    // Below 0x80 the length is a single byte. From 0x80 on, a byte with the top bit set gives the
    // number of length bytes that follow: 128 is written 81 80, and 300 (0x012C) is written 82 01
    // 2C.
    if (length < 0x80) {
        element.push_back(static_cast<uint8_t>(length));
    } else {
        Bytes lengthBytes;
        // Takes the lowest byte first and inserts it at the front, which gives big-endian order
        // with no leading zeros, as DER requires.
        for (size_t rest = length; rest != 0; rest >>= 8) {
            lengthBytes.insert(lengthBytes.begin(), static_cast<uint8_t>(rest & 0xFF));
        }
        element.push_back(static_cast<uint8_t>(0x80 | lengthBytes.size()));
        append(element, lengthBytes);
    }
    append(element, content);
    return element;
}

std::string pemBlock(const std::string& label, std::span<const uint8_t> der)
{
    const openssl::BioPtr bio(BIO_new(BIO_s_mem()));
    require(bio && PEM_write_bio(bio.get(), label.c_str(), "", der.data(), static_cast<long>(der.size())) > 0,
            "PEM encoding");
    char* text = nullptr;
    // The pointer leads into the BIO's own buffer, which has no terminating NUL, so the text is
    // copied by length before the BIO is freed.
    const long length = BIO_get_mem_data(bio.get(), &text);
    return std::string(text, static_cast<size_t>(length));
}

} // namespace movra::zuv::testpki
