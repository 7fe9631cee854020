/*
 * Copies fields out of decoded OpenSSL objects into strings, byte vectors and numbers that the
 * caller owns. Names and extensions are printed into a memory BIO and copied from there, while
 * integers and signature halves go through BIGNUM to one shortest-bytes form. Temporary OpenSSL
 * objects sit in owning pointers, so early returns need no cleanup. The functions share no state
 * of their own and can be called in any order.
 */
#include "attestationparsers/x509/OpensslReaders.h"

#include "der/ObjectIdentifierText.h"
#include "opensslhelpers/OpensslTypes.h"

#include <openssl/ecdsa.h>
#include <openssl/objects.h>

#include <algorithm>
#include <array>

namespace movra::zuv::tolm::parser::x509 {

namespace openssl = movra::zuv::openssl;

namespace {

std::string memoryBioText(BIO& bio)
{
    char* data = nullptr;
    const long length = BIO_get_mem_data(&bio, &data);
    if (length <= 0 || data == nullptr) {
        return {};
    }
    // The data pointer refers to the BIO's own buffer, so the text must be copied before the
    // caller's BIO is freed.
    return std::string(data, static_cast<size_t>(length));
}

} // namespace

std::string printNameRfc2253(const X509_NAME& name)
{
    openssl::BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || X509_NAME_print_ex(bio.get(), &name, 0, XN_FLAG_RFC2253) < 0) {
        return {};
    }
    return memoryBioText(*bio);
}

std::string readNameAttribute(const X509_NAME& name, int nid)
{
    if (X509_NAME_entry_count(&name) <= 0) {
        return {};
    }
    // The search starts after the given position, so -1 includes entry 0; a negative result means
    // no match.
    const int index = X509_NAME_get_index_by_NID(&name, nid, -1);
    if (index < 0) {
        return {};
    }
    const X509_NAME_ENTRY* entry = X509_NAME_get_entry(&name, index);
    if (entry == nullptr) {
        return {};
    }
    const ASN1_STRING* data = X509_NAME_ENTRY_get_data(entry);
    if (data == nullptr || ASN1_STRING_length(data) <= 0) {
        return {};
    }
    unsigned char* utf8 = nullptr;
    const int length = ASN1_STRING_to_UTF8(&utf8, data);
    // Takes ownership before the checks, so the converted buffer is released on the failing paths
    // too.
    const openssl::OpensslBytesPtr owner(utf8);
    // A BMPString "A" is stored as two octets but converts to one, so 1 != 2 and the attribute
    // reads as empty.
    if (length < 0 || utf8 == nullptr || length != ASN1_STRING_length(data)) {
        return {};
    }
    return std::string(reinterpret_cast<const char*>(utf8), static_cast<size_t>(length));
}

NameFields readNameFields(const X509_NAME& name)
{
    // The initializers are positional and all strings, so a swapped pair would still compile; keep
    // them in the member order of NameFields.
    return NameFields{
        printNameRfc2253(name),
        readNameAttribute(name, NID_commonName),
        readNameAttribute(name, NID_countryName),
        readNameAttribute(name, NID_organizationName),
        readNameAttribute(name, NID_localityName),
        readNameAttribute(name, NID_stateOrProvinceName),
    };
}

std::optional<ExtensionFields> readExtensionFields(const X509_EXTENSION& extension)
{
    // OpenSSL's accessors and printer only read the extension but take it without const.
    X509_EXTENSION* readable = const_cast<X509_EXTENSION*>(&extension);
    ExtensionFields fields;
    const ASN1_OBJECT* object = X509_EXTENSION_get_object(readable);
    fields.nid = object != nullptr ? OBJ_obj2nid(object) : NID_undef;
    fields.critical = X509_EXTENSION_get_critical(readable) == 1;
    const ASN1_OCTET_STRING* data = X509_EXTENSION_get_data(readable);
    if (data != nullptr) {
        fields.encodedValue = asn1StringBytes(*data);
    }

    if (fields.nid == NID_undef) {
        if (data == nullptr) {
            return std::nullopt;
        }
        fields.name = object != nullptr ? objectToNumericText(*object) : std::string();
        fields.value = fields.encodedValue;
        return fields;
    }

    fields.name = OBJ_nid2ln(fields.nid);
    openssl::BioPtr bio(BIO_new(BIO_s_mem()));
    // The BIO is read only after a successful print, so partial output of a failed one never
    // reaches the value.
    if (bio && X509V3_EXT_print(bio.get(), readable, 0, 0) == 1) {
        std::string text = memoryBioText(*bio);
        // Line breaks are deleted, not replaced by a space: "a", LF, "b" becomes "ab".
        std::erase_if(text, [](char c) { return c == '\r' || c == '\n'; });
        fields.value.assign(text.begin(), text.end());
    } else {
        fields.value = fields.encodedValue;
    }
    return fields;
}

std::optional<int64_t> asn1TimeToEpochSeconds(const ASN1_TIME& time)
{
    const openssl::Asn1TimePtr epoch(ASN1_TIME_set(nullptr, 0));
    int days = 0;
    int seconds = 0;
    // ASN1_TIME_diff takes a null time as the current time, so a failed epoch allocation must stop
    // here or the result would depend on the clock.
    if (!epoch || ASN1_TIME_diff(&days, &seconds, epoch.get(), &time) != 1) {
        return std::nullopt;
    }
    // Both parts carry the same sign: one second before the epoch is 0 days and -1 seconds, giving
    // -1. Widening comes before the multiplication because 24856 days already exceed a 32-bit int
    // in seconds.
    return static_cast<int64_t>(days) * 86400 + seconds;
}

std::vector<uint8_t> bignumToShortestBytes(const BIGNUM& number)
{
    // Rounds the bit count up to whole bytes: 256 has 9 bits, so (9 + 7) / 8 = 2 bytes, 01 00.
    // Zero has no bits and gives an empty vector.
    std::vector<uint8_t> bytes(static_cast<size_t>((BN_num_bits(&number) + 7) / 8));
    if (!bytes.empty()) {
        bytes.resize(static_cast<size_t>(BN_bn2bin(&number, bytes.data())));
    }
    return bytes;
}

std::vector<uint8_t> asn1IntegerToShortestBytes(const ASN1_INTEGER& integer)
{
    const openssl::BignumPtr number(ASN1_INTEGER_to_BN(&integer, nullptr));
    if (!number) {
        return {};
    }
    return bignumToShortestBytes(*number);
}

std::vector<uint8_t> asn1StringBytes(const ASN1_STRING& string)
{
    const unsigned char* data = ASN1_STRING_get0_data(&string);
    const int length = ASN1_STRING_length(&string);
    if (data == nullptr || length <= 0) {
        return {};
    }
    return std::vector<uint8_t>(data, data + length);
}

std::string objectToNumericText(const ASN1_OBJECT& object)
{
    constexpr size_t BUFFER_SIZE = 1024;
    if (const unsigned char* content = OBJ_get0_data(&object); content != nullptr) {
        std::optional<std::string> text = objectIdentifierText(std::span(content, OBJ_length(&object)));
        // OBJ_obj2txt cuts a longer text to the buffer; that is left to it.
        if (text && text->size() < BUFFER_SIZE) {
            return std::move(*text);
        }
    }
    std::array<char, BUFFER_SIZE> buffer{};
    const int length = OBJ_obj2txt(buffer.data(), static_cast<int>(buffer.size()), &object, 1);
    if (length <= 0) {
        return {};
    }
    // OBJ_obj2txt returns the length of the full text even when it had to cut it, so the string is
    // built up to the terminator and not from that length.
    return std::string(buffer.data());
}

std::optional<EcdsaSignatureParts> decodeEcdsaSignature(std::span<const uint8_t> der)
{
    if (der.empty()) {
        return std::nullopt;
    }
    // The decoder advances the pointer it is given, hence a separate cursor.
    const unsigned char* cursor = der.data();
    const openssl::EcdsaSigPtr signature(d2i_ECDSA_SIG(nullptr, &cursor, static_cast<long>(der.size())));
    if (!signature) {
        return std::nullopt;
    }
    const BIGNUM* r = nullptr;
    const BIGNUM* s = nullptr;
    ECDSA_SIG_get0(signature.get(), &r, &s);
    if (r == nullptr || s == nullptr) {
        return std::nullopt;
    }
    // r and s still belong to the signature object, so their bytes are copied out before it is
    // freed on return.
    return EcdsaSignatureParts{bignumToShortestBytes(*r), bignumToShortestBytes(*s)};
}

} // namespace movra::zuv::tolm::parser::x509
