/*
 * Reads two facts from the PCK certificate embedded in a quote: its FMSPC and which kind of CA
 * issued it. The certification data is copied out of the quote, parsed as a chain, and its topmost
 * certificate is reinterpreted as a PCK certificate. The CA type then comes from the issuer's
 * common name. Both outputs are written only at the end, so an earlier error leaves them
 * untouched.
 */
#include "enclave/trusted/FmspcAndCa.h"

#include "attestationlibrary/certificates/CertificateChain.h"
#include "attestationlibrary/quote/Quote.h"
#include "enclave/trusted/CertificationData.h"
#include "enclave/trusted/EnclaveServices.h"

#include <string>
#include <string_view>

namespace movra::zuv::enclave {

namespace {

constexpr uint32_t FMSPC_SIZE = 6;
constexpr std::string_view PROCESSOR_CA_TYPE{"processor", 10}; // with its NUL
// Eight letters and the NUL.
constexpr std::string_view PLATFORM_CA_TYPE{"platform", 9};
constexpr size_t PCK_CHAIN_LENGTH = 3;

} // namespace

EnclaveError jarnExtractFmspcAndCa(const uint8_t* quote, uint32_t quoteSize, uint8_t* fmspc, uint32_t fmspcSize,
                                   char* caType, uint32_t caTypeSize)
{
    // The CA-type buffer must hold the longer text, 10 bytes, even when the answer turns out to be
    // "platform", because the type is not known yet.
    if (quote == nullptr || quoteSize < kivo::quote_layout::MINIMUM_QUOTE_SIZE || !isWithinEnclave(quote, quoteSize) ||
        fmspc == nullptr || fmspcSize < FMSPC_SIZE || !isWithinEnclave(fmspc, fmspcSize) || caType == nullptr ||
        caTypeSize < PROCESSOR_CA_TYPE.size() || !isWithinEnclave(caType, caTypeSize)) {
        return JARN_ERR_INVALID_PARAMETER;
    }
    try {
        CertificationData certificationData;
        if (const EnclaveError error = certificationData.fetch(quote, quoteSize); error != JARN_SUCCESS) {
            return error;
        }
        if (certificationData.type() != kivo::quote_layout::QE_CERT_DATA_TYPE_PCK_CHAIN) {
            return JARN_ERR_UNSUPPORTED_CERT_DATA;
        }
        kivo::CertificateChain chain(kivo::PCK_CHAIN_MAX_CERTIFICATES);
        // The chain must hold exactly three certificates; a chain that parses with two is refused
        // as well.
        if (chain.parse(std::string(certificationData.text())) != STATUS_OK || chain.size() != PCK_CHAIN_LENGTH) {
            return JARN_ERR_PCK_CERT_UNSUPPORTED_FORMAT;
        }
        const auto topmost = chain.getTopmostCertificate();
        if (!topmost) {
            return JARN_ERR_PCK_CERT_UNSUPPORTED_FORMAT;
        }
        kivo::PckCertificate pckCertificate;
        // The inner try turns a certificate that cannot be read as a PCK certificate into a format
        // error; the outer handler would report JARN_ERR_UNEXPECTED instead.
        try {
            pckCertificate = kivo::PckCertificate(*topmost);
        } catch (...) {
            return JARN_ERR_PCK_CERT_UNSUPPORTED_FORMAT;
        }
        const std::vector<uint8_t> fmspcBytes = pckCertificate.getFmspc();

        const std::string& issuerName = pckCertificate.getIssuer().getCommonName();
        std::string_view caTypeText;
        // The search is case-sensitive and tries "Processor" first, so a name containing both
        // words counts as a processor CA.
        if (issuerName.find("Processor") != std::string::npos) {
            caTypeText = PROCESSOR_CA_TYPE;
        } else if (issuerName.find("Platform") != std::string::npos) {
            caTypeText = PLATFORM_CA_TYPE;
        } else {
            return JARN_ERR_PCK_CERT_UNSUPPORTED_FORMAT;
        }
        if (!boundedCopy(caType, caTypeSize, caTypeText.data(), caTypeText.size())) {
            return JARN_ERR_UNEXPECTED;
        }
        // The CA type is already written at this point, so a failure here leaves that buffer
        // filled although the call reports an error.
        if (!boundedCopy(fmspc, fmspcSize, fmspcBytes.data(), fmspcBytes.size())) {
            return JARN_ERR_UNEXPECTED;
        }
        return JARN_SUCCESS;
    } catch (...) {
        // Only resource exhaustion reaches here; input faults are answered above.
        return JARN_ERR_UNEXPECTED;
    }
}

} // namespace movra::zuv::enclave
