#include "attestationlibrary/src/pckparser/OpensslReading.h"

#include "attestationlibrary/src/pckparser/FormatException.h"
#include "opensslhelpers/OpensslError.h"

#include <openssl/err.h>
#include <openssl/objects.h>

#include <algorithm>
#include <array>
#include <new>

namespace movra::zuv::kivo::pckparser::reading {

namespace {

// Errors that a reader tolerates (a value that OpenSSL cannot print, a signature that is not DER) are
// taken off the queue again, so that they do not stand in for a later failure's text.
class ToleratedErrors {
public:
    ToleratedErrors() { ERR_set_mark(); }
    ~ToleratedErrors() { ERR_pop_to_mark(); }
    ToleratedErrors(const ToleratedErrors&) = delete;
    ToleratedErrors& operator=(const ToleratedErrors&) = delete;
};

} // namespace

std::string errorText()
{
    return openssl::takeOldestErrorText();
}

openssl::BioPtr newMemoryBio()
{
    openssl::BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio) {
        throw std::bad_alloc();
    }
    return bio;
}

std::string bioText(BIO* bio)
{
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    if (data == nullptr || length <= 0) {
        return {};
    }
    return std::string(data, static_cast<size_t>(length));
}

Bytes stringBytes(const ASN1_STRING* string)
{
    if (string == nullptr) {
        return {};
    }
    const int length = ASN1_STRING_length(string);
    const unsigned char* data = ASN1_STRING_get0_data(string);
    if (data == nullptr || length <= 0) {
        return {};
    }
    return Bytes(data, data + length);
}

Bytes bignumBytes(const BIGNUM* number)
{
    if (number == nullptr) {
        return {};
    }
    Bytes bytes(static_cast<size_t>((BN_num_bits(number) + 7) / 8));
    if (!bytes.empty()) {
        BN_bn2bin(number, bytes.data());
    }
    return bytes;
}

std::string printName(const X509_NAME* name)
{
    const openssl::BioPtr bio = newMemoryBio();
    X509_NAME_print_ex(bio.get(), name, 0, XN_FLAG_RFC2253);
    return bioText(bio.get());
}

std::string readNameAttribute(const X509_NAME* name, int nid)
{
    if (X509_NAME_entry_count(name) <= 0) {
        return {};
    }
    const int index = X509_NAME_get_index_by_NID(name, nid, -1);
    if (index < 0) {
        return {};
    }
    const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, index);
    if (entry == nullptr) {
        return {};
    }
    const ASN1_STRING* data = X509_NAME_ENTRY_get_data(entry);
    if (data == nullptr || ASN1_STRING_length(data) <= 0) {
        return {};
    }
    unsigned char* utf8 = nullptr;
    const int utf8Length = ASN1_STRING_to_UTF8(&utf8, data);
    const openssl::OpensslBytesPtr owner(utf8);
    if (utf8Length < 0 || utf8 == nullptr || utf8Length != ASN1_STRING_length(data)) {
        return {};
    }
    return std::string(reinterpret_cast<const char*>(utf8), static_cast<size_t>(utf8Length));
}

int64_t toEpochSeconds(const ASN1_TIME* time, int64_t reference)
{
    // The result does not depend on the reference. A check time that ASN1 times cannot hold (after
    // the year 9999, say) must not make every CRL unreadable, so the epoch is the fallback.
    for (const int64_t candidate : {reference, int64_t{0}}) {
        const openssl::Asn1TimePtr referenceTime(ASN1_TIME_set(nullptr, static_cast<time_t>(candidate)));
        int days = 0;
        int seconds = 0;
        if (referenceTime && ASN1_TIME_diff(&days, &seconds, referenceTime.get(), time) == 1) {
            return candidate + int64_t{days} * 86400 + int64_t{seconds};
        }
        if (candidate == 0) {
            break;
        }
        ERR_clear_error();
    }
    throw FormatException(errorText());
}

std::string printTime(const ASN1_TIME* time)
{
    const ToleratedErrors tolerated;
    const openssl::BioPtr bio = newMemoryBio();
    if (ASN1_TIME_print(bio.get(), time) != 1) {
        return {};
    }
    std::array<char, 256> line{};
    const int length = BIO_gets(bio.get(), line.data(), static_cast<int>(line.size()));
    if (length <= 0) {
        return {};
    }
    return std::string(line.data(), static_cast<size_t>(length));
}

CrlExtension readExtension(X509_EXTENSION* extension)
{
    CrlExtension result;
    const ASN1_OBJECT* object = X509_EXTENSION_get_object(extension);
    result.nid = OBJ_obj2nid(object);
    const ASN1_OCTET_STRING* data = X509_EXTENSION_get_data(extension);
    if (result.nid == NID_undef) {
        std::array<char, 1024> oid{};
        OBJ_obj2txt(oid.data(), static_cast<int>(oid.size()), object, 1);
        result.name = oid.data();
        if (data == nullptr) {
            throw FormatException("Invalid Extension");
        }
        result.value = stringBytes(data);
        return result;
    }

    {
        const ToleratedErrors tolerated;
        const openssl::BioPtr bio = newMemoryBio();
        if (X509V3_EXT_print(bio.get(), extension, 0, 0) == 1) {
            std::string text = bioText(bio.get());
            std::erase_if(text, [](char c) { return c == '\r' || c == '\n'; });
            result.value.assign(text.begin(), text.end());
        } else {
            result.value = stringBytes(data);
        }
    }
    const char* longName = OBJ_nid2ln(result.nid);
    result.name = longName != nullptr ? longName : "";
    return result;
}

} // namespace movra::zuv::kivo::pckparser::reading
