/*
 * Takes one quote verification from raw arguments to a verdict. verifyQuoteWithCollateral has the
 * arguments checked, then verifyInside runs a VerifyCall and, when that succeeded and a report was
 * asked for, has the report made from the finished outputs. VerifyCall is a fixed list of steps
 * that hand data on through its members, so a step may rely on what the ones before it left.
 * Expired collateral does not end the call by itself, whereas an error from a step ends it with
 * the verdict unspecified.
 */
#include "enclave/trusted/QuoteVerificationDriver.h"

#include "attestationlibrary/api/CollateralChecks.h"
#include "attestationlibrary/certificates/CertificateChain.h"
#include "attestationlibrary/quote/Quote.h"
#include "attestationlibrary/verifiers/CommonVerifier.h"
#include "attestationparsers/ParserExceptions.h"
#include "attestationparsers/VerifyCallCache.h"
#include "enclave/trusted/CallCollateral.h"
#include "enclave/trusted/CertificationData.h"
#include "enclave/trusted/CollateralDates.h"
#include "enclave/trusted/CollateralItems.h"
#include "enclave/trusted/EnclaveServices.h"
#include "enclave/trusted/ImageVerifyCache.h"
#include "enclave/trusted/SupplementalDataFiller.h"
#include "enclave/trusted/TrustedRoot.h"
#include "enclave/trusted/VerificationResults.h"
#include "enclave/trusted/VerifierReport.h"
#include "zuv/QuoteVerification.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <span>
#include <string>

namespace movra::zuv::enclave {

namespace {

// parsePckChain asks for exactly this many certificates: a chain of 2 or 4 is refused.
constexpr size_t PCK_CHAIN_LENGTH = 3;

// The built-in root's own signature is a constant of the image: the first call checks it, and the
// cache of every call is told that it passed. A chain whose root differs from it in any byte has its
// root checked in the call as before.
const kivo::RememberedCheck& trustedRootSelfCheck()
{
    // The static is set once even when first calls race. A null from the handlers below is kept as
    // well, so the root is not parsed again; any other exception leaves the static unset, and the
    // next call tries again.
    static const kivo::RememberedCheck check = []() -> kivo::RememberedCheck {
        try {
            return kivo::passedSelfSignatureCheck(tolm::parser::x509::Certificate(TRUSTED_ROOT_CA_PEM));
        } catch (const tolm::parser::FormatException&) {
            return nullptr;
        } catch (const tolm::parser::InvalidExtensionException&) {
            return nullptr;
        }
    }();
    return check;
}

bool writableInside(const void* pointer, size_t size)
{
    return pointer != nullptr && isWithinEnclave(pointer, size);
}

// Outputs to their failure values, then every argument check.
EnclaveError checkArguments(const uint8_t* quote, uint32_t quoteSize, const CollateralRecord* collateral,
                            int64_t expirationCheckDate, uint32_t* collateralExpirationStatus, uint32_t* verdict,
                            const VerifierReportInfo* reportInfo, uint32_t supplementalDataSize,
                            uint8_t* supplementalData)
{
    // A flag rather than an early return, so that one unusable output pointer does not keep the
    // other outputs from getting their failure values.
    bool argumentsUsable = true;
    // 1 means expired, so a call that fails before findExpirationStatus does not report its
    // collateral as current.
    if (writableInside(collateralExpirationStatus, sizeof(uint32_t))) {
        *collateralExpirationStatus = 1;
    } else {
        argumentsUsable = false;
    }
    if (writableInside(verdict, sizeof(uint32_t))) {
        *verdict = JARN_VERDICT_UNSPECIFIED;
    } else {
        argumentsUsable = false;
    }
    if (supplementalData != nullptr) {
        // The size has to match exactly, and a mismatch returns before the buffer is written, so
        // the clearing below covers just what the caller declared.
        if (supplementalDataSize != JARN_SUPPLEMENTAL_DATA_SIZE ||
            !isWithinEnclave(supplementalData, JARN_SUPPLEMENTAL_DATA_SIZE)) {
            return JARN_ERR_INVALID_PARAMETER;
        }
        std::memset(supplementalData, 0, JARN_SUPPLEMENTAL_DATA_SIZE);
    }

    // The order of the tests matters: version is read through collateral only after the null and
    // range tests passed.
    if (!argumentsUsable || quote == nullptr || quoteSize < kivo::quote_layout::MINIMUM_QUOTE_SIZE ||
        !isWithinEnclave(quote, quoteSize) || collateral == nullptr ||
        !isWithinEnclave(collateral, sizeof(CollateralRecord)) || collateral->version != JARN_COLLATERAL_VERSION) {
        return JARN_ERR_INVALID_PARAMETER;
    }
    // The record itself was tested just above, so its items can be read now. decodeCollateral
    // later takes the text of every item without testing it again.
    const auto items = collateralItems(*collateral);
    if (!std::all_of(items.begin(), items.end(), [](const auto* item) { return isUsableCollateralItem(*item); })) {
        return JARN_ERR_INVALID_PARAMETER;
    }
    // A null reportInfo is accepted and means no report. A null supplementalData must come with
    // size 0; the size of a non-null one was tested above.
    if (expirationCheckDate <= 0 ||
        (reportInfo != nullptr && !isWithinEnclave(reportInfo, sizeof(VerifierReportInfo))) ||
        (supplementalData == nullptr && supplementalDataSize != 0)) {
        return JARN_ERR_INVALID_PARAMETER;
    }
    return JARN_SUCCESS;
}

// One verify call on arguments that passed the checks: what its steps read and what they leave for
// the steps after them. Its cache finds and adds to the image's cache across calls, when the image
// has one; everything else it holds is released when it ends.
class VerifyCall {
public:
    // Copies neither the quote nor the record and writes straight into the caller's outputs, so
    // all of them have to outlive the object.
    VerifyCall(const uint8_t* quote, uint32_t quoteSize, const CollateralRecord& record, int64_t checkDate,
               uint32_t& collateralExpirationStatus, uint32_t& verdict, uint8_t* supplementalData)
        : quote_(quote), quoteSize_(quoteSize), record_(record), checkDate_(checkDate),
          collateralExpirationStatus_(collateralExpirationStatus), verdict_(verdict),
          supplementalData_(supplementalData)
    {
    }

    // Every step in order; the first error ends the call.
    EnclaveError run()
    {
        using Step = EnclaveError (VerifyCall::*)();
        // The order decides which error a call with several faults gets, and it guards the
        // dereferences. requireTcbInfo, for example, stands before checkTcbInfo and checkQuote,
        // which both dereference tcbInfo.
        for (const Step step :
             {&VerifyCall::rememberTrustedRootCheck, &VerifyCall::decodeCollateral, &VerifyCall::fetchCertificationData,
              &VerifyCall::requireTcbInfo, &VerifyCall::parsePckChain, &VerifyCall::findExpirationStatus,
              &VerifyCall::checkPckCertificateChain, &VerifyCall::checkTcbInfo, &VerifyCall::checkQeIdentity,
              &VerifyCall::checkQuote, &VerifyCall::fillSupplementalData}) {
            if (const EnclaveError error = (this->*step)(); error != JARN_SUCCESS) {
                return error;
            }
        }
        return JARN_SUCCESS;
    }

private:
    EnclaveError rememberTrustedRootCheck()
    {
        // Runs first so that the cache knows of the passed check before any chain is checked
        // against the root.
        kivo::rememberPassedCheck(cache_, trustedRootSelfCheck());
        return JARN_SUCCESS;
    }

    EnclaveError decodeCollateral()
    {
        // Succeeds even when an item did not decode; the steps that need the item answer for it.
        // From here on collateral_ holds a value, which the later steps dereference without a
        // test.
        collateral_.emplace(record_, cache_);
        return JARN_SUCCESS;
    }

    EnclaveError fetchCertificationData()
    {
        if (const EnclaveError error = certificationData_.fetch(quote_, quoteSize_); error != JARN_SUCCESS) {
            return error;
        }
        // Any other type ends the call before its bytes are parsed as a chain.
        return certificationData_.type() == kivo::quote_layout::QE_CERT_DATA_TYPE_PCK_CHAIN
                   ? JARN_SUCCESS
                   : JARN_ERR_UNSUPPORTED_CERT_DATA;
    }

    EnclaveError requireTcbInfo() { return collateral_->tcbInfo ? JARN_SUCCESS : JARN_ERR_TCBINFO_UNSUPPORTED_FORMAT; }

    EnclaveError parsePckChain()
    {
        // text() is only a view into the buffer of certificationData_; this copy is declared
        // before pckChain_ and so outlives the chain parsed from it.
        pckChainText_ = certificationData_.text();
        if (pckChain_.parse(pckChainText_, &cache_) != STATUS_OK || pckChain_.size() != PCK_CHAIN_LENGTH) {
            return JARN_ERR_INVALID_PCK_CERT;
        }
        return JARN_SUCCESS;
    }

    EnclaveError findExpirationStatus()
    {
        // The expiration date is needed only in this step, while the issue date stays in a member
        // for fillSupplementalData.
        int64_t earliestExpirationDate = 0;
        if (const EnclaveError error =
                findCollateralDates(&pckChain_, &*collateral_, &earliestIssueDate_, &earliestExpirationDate);
            error != JARN_SUCCESS) {
            return error;
        }
        // With the dates 100 and 200, a check date of 150 gives 0, while 99 (before an issue) and
        // 200 (at the expiration) both give 1.
        collateralExpirationStatus_ =
            collateralExpirationStatusAt(earliestIssueDate_, earliestExpirationDate, checkDate_);
        return JARN_SUCCESS;
    }

    // The three collateral checks run in order, each at the call's check date; an expiry lets the
    // call go on with expiration status 1, any other failure ends it.
    EnclaveError collateralCheck(uint32_t status)
    {
        if (status == STATUS_OK) {
            return JARN_SUCCESS;
        }
        // Only raises the expiration status to 1 and never writes 0, so an expiry already found by
        // the dates or by an earlier check stays.
        if (isExpiryStatus(status)) {
            collateralExpirationStatus_ = 1;
            return JARN_SUCCESS;
        }
        return statusToEnclaveError(status);
    }

    EnclaveError checkPckCertificateChain()
    {
        // findCollateralDates ends the call when a CRL did not decode, so both stores hold decoded
        // CRLs by now.
        return collateralCheck(kivo::checkPckCertificateChain(pckChain_, collateral_->rootCaCrl.store,
                                                              collateral_->pckCrl.store, trustedRootText(), checkDate_,
                                                              &cache_));
    }

    EnclaveError checkTcbInfo()
    {
        return collateralCheck(kivo::checkTcbInfo(*collateral_->tcbInfo, collateral_->tcbInfoIssuerChain.chain,
                                                  collateral_->rootCaCrl.store, trustedRootText(), checkDate_,
                                                  &cache_));
    }

    EnclaveError checkQeIdentity()
    {
        // The identity can be dereferenced because findCollateralDates, in an earlier step, gives
        // an error for one that did not parse.
        return collateralCheck(
            kivo::checkEnclaveIdentity(*collateral_->qeIdentity, collateral_->qeIdentityIssuerChain.chain,
                                       collateral_->rootCaCrl.store, trustedRootText(), checkDate_, &cache_));
    }

    // The quote, parsed once here, is also what the supplemental data reads.
    EnclaveError checkQuote()
    {
        uint32_t status = STATUS_UNSUPPORTED_QUOTE_FORMAT;
        const auto pckCertificate = pckChain_.getPckCertificate();
        // The header is read only when the parse succeeded, and the certificate is dereferenced
        // only in the last branch, after both earlier tests. Each branch yields a status, so all
        // outcomes go through the same mapping below.
        if (!parsedQuote_.parse(std::span<const uint8_t>(quote_, quoteSize_)) ||
            parsedQuote_.getHeader().version != kivo::quote_layout::SUPPORTED_VERSION) {
            status = STATUS_UNSUPPORTED_QUOTE_FORMAT;
        } else if (!pckCertificate) {
            status = STATUS_UNSUPPORTED_PCK_CERT_FORMAT;
        } else {
            status = kivo::checkQuote(parsedQuote_, *pckCertificate, collateral_->pckCrl.store, *collateral_->tcbInfo,
                                      collateral_->qeIdentity.get(), &cache_);
        }
        // Written even when the status turns into an error; verifyQuoteWithCollateral then sets
        // the verdict back to unspecified.
        verdict_ = verdictFromStatus(status);
        return isCompletedVerification(status) ? JARN_SUCCESS : statusToEnclaveError(status);
    }

    EnclaveError fillSupplementalData()
    {
        if (supplementalData_ == nullptr) {
            return JARN_SUCCESS;
        }
        // Reads the quote that checkQuote parsed, so this step has to come after it.
        const uint16_t qeIsvSvn = parsedQuote_.getSignatureData().qeReport.isvSvn;
        // The qualifier is needed: inside the class the plain name would find this member
        // function, not the free one.
        return enclave::fillSupplementalData(&pckChain_, qeIsvSvn, &*collateral_, earliestIssueDate_,
                                             supplementalData_);
    }

    const std::string& trustedRootText()
    {
        // Filled at first use, so a call that ends before the collateral checks never copies the
        // text; the later checks get a reference to the same string.
        if (trustedRoot_.empty()) {
            trustedRoot_ = TRUSTED_ROOT_CA_PEM;
        }
        return trustedRoot_;
    }

    const uint8_t* quote_;
    uint32_t quoteSize_;
    const CollateralRecord& record_;
    int64_t checkDate_;
    uint32_t& collateralExpirationStatus_;
    uint32_t& verdict_;
    uint8_t* supplementalData_;

    int64_t earliestIssueDate_ = 0;
    std::string trustedRoot_;
    // Members are destroyed in reverse order, so the cache outlives the collateral and the chain
    // that were decoded through it.
    tolm::parser::VerifyCallCache cache_{imageVerifyCache()};
    // certificationData_ wipes and releases its buffer when the call ends.
    CertificationData certificationData_;
    // Optional because CallCollateral has no default constructor and cannot be copied;
    // decodeCollateral builds it in place.
    std::optional<CallCollateral> collateral_;
    std::string pckChainText_;
    kivo::CertificateChain pckChain_{kivo::PCK_CHAIN_MAX_CERTIFICATES};
    kivo::Quote parsedQuote_;
};

// The call once its arguments passed, finished with the verifier report when one is asked for.
// Calls run side by side whatever their check dates: the date is an argument of every check that
// depends on it, and no process-wide date exists for one call to change under another.
EnclaveError verifyInside(const uint8_t* quote, uint32_t quoteSize, const CollateralRecord& collateral,
                          int64_t expirationCheckDate, uint32_t& collateralExpirationStatus, uint32_t& verdict,
                          VerifierReportInfo* reportInfo, uint32_t supplementalDataSize, uint8_t* supplementalData)
{
    // The VerifyCall is a temporary that ends with this statement, so the certification data is
    // wiped before the report is made.
    EnclaveError error = VerifyCall(quote, quoteSize, collateral, expirationCheckDate, collateralExpirationStatus,
                                    verdict, supplementalData)
                             .run();
    // The report takes the final expiration status and verdict, so it can only be made after
    // run(), and a failed call gets none.
    if (reportInfo != nullptr && error == JARN_SUCCESS) {
        error = createVerifierReport(quote, quoteSize, expirationCheckDate, &collateralExpirationStatus, &verdict,
                                     reportInfo, supplementalDataSize, supplementalData);
        if (error != JARN_SUCCESS) {
            // Leaves no partly written report beside an error.
            secureZero(reportInfo->verifierReport, sizeof(reportInfo->verifierReport));
        }
    }
    return error;
}

} // namespace

EnclaveError verifyQuoteWithCollateral(const uint8_t* quote, uint32_t quoteSize, const CollateralRecord* collateral,
                                       int64_t expirationCheckDate, uint32_t* collateralExpirationStatus,
                                       uint32_t* verdict, VerifierReportInfo* reportInfo, uint32_t supplementalDataSize,
                                       uint8_t* supplementalData) noexcept
{
    // Success here is what allows the output pointers and collateral to be dereferenced below.
    if (const EnclaveError error =
            checkArguments(quote, quoteSize, collateral, expirationCheckDate, collateralExpirationStatus, verdict,
                           reportInfo, supplementalDataSize, supplementalData);
        error != JARN_SUCCESS) {
        return error;
    }
    EnclaveError error = JARN_ERR_UNEXPECTED;
    // The function is noexcept, so an exception leaving it would terminate the program.
    try {
        error = verifyInside(quote, quoteSize, *collateral, expirationCheckDate, *collateralExpirationStatus, *verdict,
                             reportInfo, supplementalDataSize, supplementalData);
    } catch (...) {
        // Only resource exhaustion reaches here: every input fault is answered with its own error.
        error = JARN_ERR_UNEXPECTED;
    }
    // The verdict may already be set when a later stage fails: if checkQuote succeeded but the
    // supplemental data or the report did not, the caller must not see that verdict.
    if (error != JARN_SUCCESS) {
        *verdict = JARN_VERDICT_UNSPECIFIED;
    }
    return error;
}

} // namespace movra::zuv::enclave
