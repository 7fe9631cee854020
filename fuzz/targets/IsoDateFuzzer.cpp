// parseIsoDate on arbitrary text, and calendarToTime on arbitrary calendar fields.
//
// Input: the text for parseIsoDate. When the input holds at least 36 bytes, its first 36 bytes are
// also read as nine little-endian int32 calendar fields for calendarToTime. A date that parses must
// come back unchanged through calendarToTime.
#include "attestationparsers/json/IsoDate.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

namespace json = movra::zuv::tolm::parser::json;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const json::IsoDateResult result = json::parseIsoDate(std::string_view(reinterpret_cast<const char*>(data), size));
    if (result.ok) {
        json::CalendarTime again = result.calendar;
        if (json::calendarToTime(again) != result.time || !(again == result.calendar)) {
            std::abort();
        }
    } else if (result.time != 0 || !(result.calendar == json::CalendarTime{})) {
        std::abort();
    }

    if (size >= sizeof(int32_t) * 9) {
        int32_t fields[9];
        std::memcpy(fields, data, sizeof(fields));
        json::CalendarTime calendar{fields[0], fields[1], fields[2], fields[3], fields[4],
                                    fields[5], fields[6], fields[7], fields[8]};
        const json::CalendarTime before = calendar;
        const int64_t time = json::calendarToTime(calendar);
        // A normalised record converts to the same time again and stays as it is.
        if (!(calendar == before)) {
            json::CalendarTime again = calendar;
            if (json::calendarToTime(again) != time || !(again == calendar)) {
                std::abort();
            }
        }
    }
    return 0;
}
