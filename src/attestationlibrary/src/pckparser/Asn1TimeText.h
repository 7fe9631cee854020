// The text that ASN1_TIME_print (default flags) writes for a time, made here for the two forms a CRL
// uses in practice, so that a CRL with hundreds of revoked entries does not pay for OpenSSL's
// printer and a memory BIO per date:
//
//   UTCTime          "YYMMDDHHMMSSZ"    13 characters; YY 50..99 is 19YY, 00..49 is 20YY
//   GeneralizedTime  "YYYYMMDDHHMMSSZ"  15 characters; any year 0000..9999
//
// Every field is checked as OpenSSL checks it when it prints: month 1..12, day 1..the length of that
// month (February 29 only in Gregorian leap years, so 1900 is not one and 0000 and 2000 are), hour
// 0..23, minute and second 0..59 (no leap second). The text is "Mon DD HH:MM:SS YYYY GMT" with the
// day padded by a space ("Mar  1") and the year without padding ("Jan  1 00:00:00 5 GMT").
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace movra::zuv::kivo::pckparser {

// The printed text of a time with this ASN.1 type (V_ASN1_UTCTIME or V_ASN1_GENERALIZEDTIME) and
// content. Absent for every other type, length or content (fewer fields, fractional seconds, a
// missing or lower-case Z, an offset, a non-digit, a field out of range): the caller then asks
// ASN1_TIME_print, which may still print it or may reject it.
std::optional<std::string> formatAsn1Time(int type, std::string_view content);

} // namespace movra::zuv::kivo::pckparser
