// zuvAttestationVerifyQuote and zuvAttestationVerifyEnclaveReport.
#include "attestationlibrary/api/CollateralChecks.h"
#include "attestationlibrary/api/EntryPointGuard.h"
#include "attestationlibrary/quote/Quote.h"
#include "attestationlibrary/src/pckparser/crlstore/CrlStore.h"
#include "attestationlibrary/verifiers/EnclaveReportVerifier.h"
#include "attestationlibrary/verifiers/QuoteVerifier.h"
#include "attestationparsers/ParserExceptions.h"
#include "attestationparsers/json/EnclaveIdentityParser.h"
#include "attestationparsers/json/EnclaveIdentityV2.h"
#include "attestationparsers/json/ParserException.h"
#include "attestationparsers/json/TcbInfo.h"
#include "zuv/QuoteVerification.h"

#include <memory>
#include <optional>
#include <span>

namespace {

using namespace movra::zuv::kivo;
using movra::zuv::tolm::parser::FormatException;
using movra::zuv::tolm::parser::InvalidExtensionException;
using movra::zuv::tolm::parser::json::TcbInfo;

} // namespace

// There is no size argument, so the caller must supply at least REPORT_BODY_SIZE readable bytes.
// The report is parsed before the identity, and its failure wins when both are bad.
extern "C" ZUV_API uint32_t zuvAttestationVerifyEnclaveReport(const uint8_t* enclaveReport, const char* enclaveIdentity)
{
    return guardEntryPoint(STATUS_UNSUPPORTED_ENCLAVE_REPORT_FORMAT, [&]() -> Status {
        if (enclaveReport == nullptr || enclaveIdentity == nullptr) {
            return STATUS_UNSUPPORTED_ENCLAVE_REPORT_FORMAT;
        }
        // Copies exactly the report body; bytes the caller holds after it are not read.
        const std::vector<uint8_t> reportBytes(enclaveReport, enclaveReport + quote_layout::REPORT_BODY_SIZE);
        EnclaveReportBody report;
        if (!report.parse(reportBytes)) {
            return STATUS_UNSUPPORTED_ENCLAVE_REPORT_FORMAT;
        }
        std::unique_ptr<EnclaveIdentity> identity;
        // The identity's own status is returned here, while zuvAttestationVerifyQuote replaces it
        // with STATUS_UNSUPPORTED_QE_IDENTITY_FORMAT.
        try {
            identity = EnclaveIdentityParser().parse(enclaveIdentity);
        } catch (const ParserException& exception) {
            return exception.getStatus();
        }
        return EnclaveReportVerifier().verify(*identity, report);
    });
}

// Decodes quote, PCK CRL, TCB information, QE identity and PCK certificate in that order, and the
// first failure is the answer. An unreadable certificate is therefore reported only once the other
// inputs have decoded.
extern "C" ZUV_API uint32_t zuvAttestationVerifyQuote(const uint8_t* quote, uint32_t quoteSize,
                                                      const char* pckCertificate, const char* pckCrl,
                                                      const char* tcbInfo, const char* qeIdentity)
{
    return guardEntryPoint(STATUS_UNSUPPORTED_QUOTE_FORMAT, [&]() -> Status {
        // qeIdentity is left out of this test because it is optional; a null one skips the
        // identity step below.
        if (quote == nullptr || pckCertificate == nullptr || pckCrl == nullptr || tcbInfo == nullptr) {
            return STATUS_MISSING_PARAMETERS;
        }
        const std::vector<uint8_t> quoteBytes(quote, quote + quoteSize);
        Quote parsedQuote;
        // The version is read only after parse has succeeded, since the header has no parsed
        // content before that. A quote that parses but has another version gets the same status as
        // a malformed one.
        if (!parsedQuote.parse(quoteBytes) || parsedQuote.getHeader().version != quote_layout::SUPPORTED_VERSION) {
            return STATUS_UNSUPPORTED_QUOTE_FORMAT;
        }
        pckparser::CrlStore crlStore;
        if (!crlStore.parse(pckCrl)) {
            return STATUS_UNSUPPORTED_PCK_CRL_FORMAT;
        }
        TcbInfo parsedTcbInfo;
        // Both faults share one status here, unlike in zuvAttestationVerifyTCBInfo, which keeps
        // them apart.
        try {
            parsedTcbInfo = TcbInfo::parse(tcbInfo);
        } catch (const FormatException&) {
            return STATUS_UNSUPPORTED_TCB_INFO_FORMAT;
        } catch (const InvalidExtensionException&) {
            return STATUS_UNSUPPORTED_TCB_INFO_FORMAT;
        }
        // Stays empty when the caller gives no identity, and get() then hands checkQuote the null
        // pointer that stands for "none".
        std::unique_ptr<EnclaveIdentity> parsedQeIdentity;
        if (qeIdentity != nullptr) {
            try {
                parsedQeIdentity = EnclaveIdentityParser().parse(qeIdentity);
            } catch (const ParserException&) {
                return STATUS_UNSUPPORTED_QE_IDENTITY_FORMAT;
            }
            // A well-formed identity of another kind of enclave is not a QE identity document.
            if (!describesQuotingEnclave(*parsedQeIdentity)) {
                return STATUS_UNSUPPORTED_QE_IDENTITY_FORMAT;
            }
        }
        // The optional lets the certificate be built inside the try block, where its exceptions
        // are mapped, and still be alive for the check after it.
        std::optional<PckCertificate> parsedPckCertificate;
        try {
            parsedPckCertificate.emplace(pckCertificate);
        } catch (const FormatException&) {
            return STATUS_UNSUPPORTED_PCK_CERT_FORMAT;
        } catch (const InvalidExtensionException&) {
            return STATUS_UNSUPPORTED_PCK_CERT_FORMAT;
        }
        // checkQuote borrows these objects; this body owns them until it returns. The last
        // argument is the cache, which is not used here.
        return checkQuote(parsedQuote, *parsedPckCertificate, crlStore, parsedTcbInfo, parsedQeIdentity.get(), nullptr);
    });
}
