// zuvAttestationGetQECertificationDataSize and zuvAttestationGetQECertificationData: read the
// certification data (normally the PEM PCK chain) out of a version-3 quote.
#include "attestationlibrary/api/EntryPointGuard.h"
#include "attestationlibrary/quote/Quote.h"
#include "zuv/QuoteVerification.h"

#include <algorithm>
#include <optional>

namespace {

using movra::zuv::kivo::Quote;

// A copy of the caller's bytes parsed as a version-3 quote, or nothing.
std::optional<Quote> parseVersion3Quote(const uint8_t* quote, uint32_t quoteSize)
{
    const std::vector<uint8_t> bytes(quote, quote + quoteSize);
    Quote parsed;
    // The version is read only once parse has succeeded, because || stops at the first true
    // operand. A well-formed quote of another version ends up as nullopt too, just like bytes that
    // do not parse.
    if (!parsed.parse(bytes) || parsed.getHeader().version != movra::zuv::kivo::quote_layout::SUPPORTED_VERSION) {
        return std::nullopt;
    }
    return parsed;
}

} // namespace

// Gives the exact bufferSize that zuvAttestationGetQECertificationData demands, so callers ask
// here first and then allocate. certDataSize is written only when STATUS_OK is returned.
extern "C" ZUV_API uint32_t zuvAttestationGetQECertificationDataSize(const uint8_t* quote, uint32_t quoteSize,
                                                                     uint32_t* certDataSize)
{
    return movra::zuv::kivo::guardEntryPoint(STATUS_UNSUPPORTED_QUOTE_FORMAT, [&]() -> Status {
        if (quote == nullptr || certDataSize == nullptr) {
            return STATUS_MISSING_PARAMETERS;
        }
        const auto parsed = parseVersion3Quote(quote, quoteSize);
        if (!parsed) {
            return STATUS_UNSUPPORTED_QUOTE_FORMAT;
        }
        *certDataSize = parsed->getSignatureData().qeCertData.parsedDataSize;
        return STATUS_OK;
    });
}

// Parses the quote again rather than reusing the size call's work, so both calls need the same
// quote bytes.
extern "C" ZUV_API uint32_t zuvAttestationGetQECertificationData(const uint8_t* quote, uint32_t quoteSize,
                                                                 uint32_t bufferSize, uint8_t* buffer,
                                                                 uint16_t* certDataType)
{
    return movra::zuv::kivo::guardEntryPoint(STATUS_UNSUPPORTED_QUOTE_FORMAT, [&]() -> Status {
        if (quote == nullptr || buffer == nullptr || certDataType == nullptr) {
            return STATUS_MISSING_PARAMETERS;
        }
        const auto parsed = parseVersion3Quote(quote, quoteSize);
        if (!parsed) {
            return STATUS_UNSUPPORTED_QUOTE_FORMAT;
        }
        const auto& certData = parsed->getSignatureData().qeCertData;
        // The size must match exactly, not merely suffice: for 3000 bytes of data, 4096 is refused
        // just as 2999 is. Neither output has been written at this point.
        if (bufferSize != certData.parsedDataSize) {
            return STATUS_INVALID_QE_CERTIFICATION_DATA_SIZE;
        }
        *certDataType = certData.type;
        // No NUL is added after the data, so a caller that reads a PEM chain as text must
        // terminate it itself.
        std::copy(certData.data.begin(), certData.data.end(), buffer);
        return STATUS_OK;
    });
}
