// The forms zuv-verify reads before the enclave sees anything: a quote as binary, base64 or hex
// text, and a verify-batch request line.
//
// Input: a mode byte and the data. Mode bits 0-1 pick the quote format (auto, bin, base64, hex) for
// decodeQuote; bit 2 also reads the data as a batch request. The format that auto detects must
// decode (unless the data is only white space, an empty quote), and auto must give what the detected
// format gives.
#include "BatchRequest.h"
#include "FuzzSupport.h"
#include "QuoteForm.h"

#include <algorithm>
#include <cstdlib>

namespace verify = movra::zuv::tools::verify;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto [mode, rest] = movra::zuv::fuzz::splitMode(data, size);
    constexpr verify::QuoteFormat FORMATS[] = {verify::QuoteFormat::Auto, verify::QuoteFormat::Binary,
                                               verify::QuoteFormat::Base64, verify::QuoteFormat::Hex};
    const auto decoded = verify::decodeQuote(rest, FORMATS[mode & 3], "fuzz");
    const verify::QuoteFormat detected = verify::detectQuoteFormat(rest);
    const auto asDetected = verify::decodeQuote(rest, detected, "fuzz");
    // Only text that holds nothing but white space is refused in the form auto picks: the quote is empty.
    const bool blank = std::all_of(rest.begin(), rest.end(), [](uint8_t byte) {
        return byte == ' ' || byte == '\t' || byte == '\r' || byte == '\n';
    });
    if (!blank && !asDetected.ok()) {
        std::abort();
    }
    if ((mode & 3) == 0 &&
        (decoded.ok() != asDetected.ok() || (decoded.ok() && decoded.value() != asDetected.value()))) {
        std::abort();
    }
    if (mode & 4) {
        (void)verify::parseBatchRequest(movra::zuv::fuzz::textOf(rest));
    }
    return 0;
}
