/*
 * Turns single OpenSSL objects (names, times, extensions, strings, numbers) into plain strings,
 * bytes and integers that own their data. The CRL decoders call these readers field by field, so
 * the same object gives the same record whichever decoder asks. Failure takes two forms: a time
 * that does not convert and an unknown extension without a value throw FormatException, while text
 * that OpenSSL cannot print yields an empty string or the raw bytes. The thread's OpenSSL error
 * queue is the shared state, and printing restores it to its earlier mark.
 */
#include "attestationlibrary/src/pckparser/OpensslReading.h"

#include "attestationlibrary/src/pckparser/Asn1TimeText.h"
#include "attestationlibrary/src/pckparser/FormatException.h"
#include "attestationparsers/x509/OpensslReaders.h"
#include "opensslhelpers/OpensslError.h"

#include <openssl/err.h>
#include <openssl/objects.h>

#include <algorithm>
#include <array>
#include <new>
#include <optional>
#include <string_view>

namespace movra::zuv::kivo::pckparser::reading {

namespace x509 = tolm::parser::x509;

namespace {

// Errors that a reader tolerates (a value that OpenSSL cannot print, a signature that is not DER) are
// taken off the queue again, so that they do not stand in for a later failure's text.
class ToleratedErrors {
public:
    // The mark and the pop pair up by scope, so errors queued before construction survive and only
    // those added during the object's life are dropped.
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
    // Running out of memory is no fault of the CRL, so it is not a FormatException and passes
    // through decodeCrlFast's handler.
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
    return string != nullptr ? x509::asn1StringBytes(*string) : Bytes{};
}

Bytes bignumBytes(const BIGNUM* number)
{
    return number != nullptr ? x509::bignumToShortestBytes(*number) : Bytes{};
}

std::string printName(const X509_NAME* name)
{
    return name != nullptr ? x509::printNameRfc2253(*name) : std::string{};
}

std::string readNameAttribute(const X509_NAME* name, int nid)
{
    return name != nullptr ? x509::readNameAttribute(*name, nid) : std::string{};
}

int64_t toEpochSeconds(const ASN1_TIME* time)
{
    const auto seconds = time != nullptr ? x509::asn1TimeToEpochSeconds(*time) : std::nullopt;
    // A null time and one that does not convert end alike, in an exception, so no caller receives
    // a placeholder time.
    if (!seconds) {
        throw FormatException(errorText());
    }
    return *seconds;
}

std::string printTime(const ASN1_TIME* time, BIO& scratch)
{
    if (time != nullptr) {
        // The clamp keeps a negative length from becoming a huge size_t.
        const std::string_view content(reinterpret_cast<const char*>(ASN1_STRING_get0_data(time)),
                                       static_cast<size_t>(std::max(ASN1_STRING_length(time), 0)));
        if (std::optional<std::string> text = formatAsn1Time(ASN1_STRING_type(time), content)) {
            return std::move(*text);
        }
    }
    const ToleratedErrors tolerated;
    // Emptying a memory BIO always succeeds; whatever an earlier print left in it is gone.
    if (BIO_reset(&scratch) != 1 || ASN1_TIME_print(&scratch, time) != 1) {
        return {};
    }
    // BIO_gets stores at most 255 characters plus the terminating NUL.
    std::array<char, 256> line{};
    const int length = BIO_gets(&scratch, line.data(), static_cast<int>(line.size()));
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
            // Breaks are removed, not replaced by spaces: "a\nb" becomes "ab".
            std::erase_if(text, [](char c) { return c == '\r' || c == '\n'; });
            result.value.assign(text.begin(), text.end());
        } else {
            // Unlike the unknown-object branch, a null value here gives empty bytes, not an
            // exception.
            result.value = stringBytes(data);
        }
    }
    const char* longName = OBJ_nid2ln(result.nid);
    result.name = longName != nullptr ? longName : "";
    return result;
}

} // namespace movra::zuv::kivo::pckparser::reading
