// Quote::parse and the two certification-data entry points on arbitrary bytes.
//
// Input: the quote bytes as they are. The certification data is read into a buffer of exactly the
// size that zuvAttestationGetQECertificationDataSize told, and once more with a buffer one byte
// short, which must be refused. Whatever parse returns, a parsed quote must agree with its own
// length fields.
#include "attestationlibrary/quote/Quote.h"
#include "zuv/QuoteVerification.h"

#include <cstdlib>
#include <vector>

namespace {

using movra::zuv::kivo::Quote;

void require(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<uint8_t> bytes(data, data + size);

    Quote quote;
    if (quote.parse(bytes)) {
        const auto& signatureData = quote.getSignatureData();
        require(signatureData.qeAuthData.parsedDataSize == signatureData.qeAuthData.data.size());
        require(signatureData.qeCertData.parsedDataSize == signatureData.qeCertData.data.size());
        require(quote.getSignedData().size() == movra::zuv::kivo::quote_layout::SIGNED_DATA_SIZE);
    }

    if (size > UINT32_MAX) {
        return 0;
    }
    const auto quoteSize = static_cast<uint32_t>(size);
    uint32_t certDataSize = 0;
    if (zuvAttestationGetQECertificationDataSize(bytes.data(), quoteSize, &certDataSize) != STATUS_OK) {
        return 0;
    }
    require(certDataSize <= size);
    std::vector<uint8_t> buffer(certDataSize + 1);
    uint16_t type = 0;
    require(zuvAttestationGetQECertificationData(bytes.data(), quoteSize, certDataSize, buffer.data(), &type) ==
            STATUS_OK);
    if (certDataSize > 0) {
        require(zuvAttestationGetQECertificationData(bytes.data(), quoteSize, certDataSize - 1, buffer.data(), &type) ==
                STATUS_INVALID_QE_CERTIFICATION_DATA_SIZE);
    }
    return 0;
}
