/*
 * Owns one loaded enclave through a raw handle and turns each request to it into an argument
 * record, one enclave call and a Result. A handle comes from open, moves between objects without
 * being shared, and is destroyed with its last owner; the calling methods refuse a null one. Each
 * call passes two gates in order: the status of the call itself, then the result the enclave wrote
 * into the record. Quote verification first converts the collateral and, if supplemental data is
 * wanted, asks the enclave for its size. Exceptions caught on the way become error values.
 */
#include "zuv/host/Enclave.hpp"

#include "zuv/host/Names.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

namespace movra::zuv::host {

namespace {

// Room for "processor" and its NUL, with spare bytes that must stay zero.
constexpr uint32_t CA_TYPE_BUFFER_SIZE = 16;

Error notOpen()
{
    return Error{ErrorKind::InvalidArgument, 0, "the enclave is not open (moved from)"};
}

// Called from the catch (...) handlers of noexcept methods, where a second exception would end the
// process. Those handlers report whatever was thrown as OutOfMemory.
Error outOfMemory() noexcept
{
    return Error{ErrorKind::OutOfMemory, 0, "out of memory"};
}

// The call itself did not succeed, so the record's result field is not consulted. The call
// argument is a phrase that completes the sentence, such as "to verify the quote".
Error callFailed(uint32_t status, const char* call)
{
    return Error{ErrorKind::CallFailed, status,
                 std::string("the enclave call ") + call + " failed: " + std::string(callStatusName(status))};
}

// The call went through but the enclave answered with an error; its code is kept beside the
// readable name.
Error enclaveFailed(uint32_t result, const char* call)
{
    return Error{ErrorKind::EnclaveFailed, result,
                 std::string("the enclave call ") + call + " answered " + std::string(enclaveErrorName(result))};
}

std::optional<Error> quoteSizeError(std::span<const uint8_t> quote)
{
    // The argument records carry a 32-bit size. Without this check the later cast would wrap: a
    // quote of 4294967301 bytes would be passed as 5.
    if (quote.size() > std::numeric_limits<uint32_t>::max()) {
        return Error{ErrorKind::InvalidArgument, 0, "the quote is too large for the enclave"};
    }
    return std::nullopt;
}

} // namespace

Enclave::Enclave(JarnEnclave* handle, std::filesystem::path imagePath) noexcept
    : handle_(handle), imagePath_(std::move(imagePath))
{
}

// Leaves the source with a null handle, so two objects never destroy the same enclave and later
// calls on the source answer notOpen.
Enclave::Enclave(Enclave&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), imagePath_(std::move(other.imagePath_))
{
}

Enclave& Enclave::operator=(Enclave&& other) noexcept
{
    // On self-assignment the code below would destroy the handle and then keep using it.
    if (this != &other) {
        jarnEnclaveDestroy(handle_);
        handle_ = std::exchange(other.handle_, nullptr);
        imagePath_ = std::move(other.imagePath_);
    }
    return *this;
}

Enclave::~Enclave()
{
    jarnEnclaveDestroy(handle_);
}

Result<Enclave> Enclave::open(const std::filesystem::path& imagePath) noexcept
{
    return open(imagePath, EnclaveOptions{});
}

Result<Enclave> Enclave::open(const std::filesystem::path& imagePath, const EnclaveOptions& options) noexcept
{
    try {
        JarnVerifySettings settings{};
        settings.version = JARN_VERIFY_SETTINGS_VERSION;
        settings.verifyCache = options.verifyCache ? 1 : 0;
        settings.cacheEntries = options.cacheEntries;
        settings.cacheBytes = options.cacheBytes;
        JarnEnclave* handle = nullptr;
        const int created = jarnEnclaveCreateWithSettings(imagePath.c_str(), &settings, sizeof settings, &handle);
        // Success needs both the result code and a handle, so an object made by open never starts
        // out with a null one.
        if (created != JARN_HOST_SUCCESS || handle == nullptr) {
            return Error{ErrorKind::ImageNotLoaded, static_cast<uint32_t>(created),
                         imagePath.string() +
                             ": the enclave image was not loaded: " + std::string(hostResultName(created))};
        }
        // The local object owns the handle from here. Returning it moves it into the Result, so
        // the local destructor no longer holds the enclave.
        Enclave enclave(handle, imagePath);
        return enclave;
    } catch (...) {
        return outOfMemory();
    }
}

Result<FmspcAndCaType> Enclave::fmspcAndCaType(std::span<const uint8_t> quote) const noexcept
{
    try {
        if (handle_ == nullptr) {
            return notOpen();
        }
        if (auto error = quoteSizeError(quote)) {
            return *error;
        }
        FmspcAndCaType answer;
        std::array<char, CA_TYPE_BUFFER_SIZE> caType{};
        FmspcCaCallArgs args{};
        // Preset to an error, so a call that returns without writing a result is not taken for
        // success.
        args.result = JARN_ERR_UNEXPECTED;
        args.quote = quote.data();
        args.quoteSize = static_cast<uint32_t>(quote.size());
        args.fmspc = answer.fmspc.data();
        args.fmspcSize = static_cast<uint32_t>(answer.fmspc.size());
        args.caType = caType.data();
        args.caTypeSize = CA_TYPE_BUFFER_SIZE;
        const uint32_t status = jarnEnclaveCall(handle_, JARN_CALL_EXTRACT_FMSPC_AND_CA, &args);
        if (status != CALL_SUCCESS) {
            return callFailed(status, "for the FMSPC and CA type");
        }
        if (args.result != JARN_SUCCESS) {
            return enclaveFailed(args.result, "for the FMSPC and CA type");
        }
        // Without a NUL the search stops at the end of the array, so the text has at most 16
        // characters. "platform" followed by zeros gives 8.
        const auto end = std::find(caType.begin(), caType.end(), '\0');
        answer.caType.assign(caType.begin(), end);
        if (answer.caType != "processor" && answer.caType != "platform") {
            return Error{ErrorKind::UnexpectedAnswer, 0, "the enclave answered an unknown CA type"};
        }
        return answer;
    } catch (...) {
        return outOfMemory();
    }
}

Result<uint32_t> Enclave::supplementalDataSize() const noexcept
{
    if (handle_ == nullptr) {
        return notOpen();
    }
    try {
        uint32_t size = 0;
        SupplementalSizeCallArgs args{};
        args.result = JARN_ERR_UNEXPECTED;
        args.size = &size;
        const uint32_t status = jarnEnclaveCall(handle_, JARN_CALL_GET_SUPPLEMENTAL_DATA_SIZE, &args);
        if (status != CALL_SUCCESS) {
            return callFailed(status, "for the supplemental data size");
        }
        if (args.result != JARN_SUCCESS) {
            return enclaveFailed(args.result, "for the supplemental data size");
        }
        return size;
    } catch (...) {
        return outOfMemory();
    }
}

Result<QuoteVerification> Enclave::verifyQuote(std::span<const uint8_t> quote, const Collateral& collateral,
                                               const VerifyOptions& options) const noexcept
{
    try {
        if (handle_ == nullptr) {
            return notOpen();
        }
        if (auto error = quoteSizeError(quote)) {
            return *error;
        }
        // The argument record points at this converted copy, so it must live until the enclave
        // call has returned.
        const Result<CollateralRecord> record = collateralRecord(collateral);
        if (!record.ok()) {
            return record.error();
        }
        if (options.withSupplemental) {
            const Result<uint32_t> size = supplementalDataSize();
            if (!size.ok()) {
                return size.error();
            }
            // The buffer below has a fixed size and layout, so an enclave with another record size
            // is refused before verification starts.
            if (size.value() != JARN_SUPPLEMENTAL_DATA_SIZE) {
                return Error{ErrorKind::UnexpectedAnswer, 0,
                             "the enclave's supplemental data has " + std::to_string(size.value()) +
                                 " bytes; this host reads records of " + std::to_string(JARN_SUPPLEMENTAL_DATA_SIZE)};
            }
        }

        // These starting values reach the caller unchanged if the enclave does not write them.
        uint32_t expirationStatus = 1;
        uint32_t verdict = JARN_VERDICT_UNSPECIFIED;
        SupplementalBytes supplemental{};
        VerifierReportInfo reportInfo{};
        if (options.report) {
            std::memcpy(reportInfo.nonce, options.report->nonce.data(), sizeof(reportInfo.nonce));
            std::memcpy(reportInfo.targetInfo, options.report->targetInfo.data(), sizeof(reportInfo.targetInfo));
        }

        VerifyQuoteCallArgs args{};
        args.result = JARN_ERR_UNEXPECTED;
        args.quote = quote.data();
        args.quoteSize = static_cast<uint32_t>(quote.size());
        args.collateral = &record.value();
        args.expirationCheckDate = options.checkDate;
        args.collateralExpirationStatus = &expirationStatus;
        args.verdict = &verdict;
        args.reportInfo = options.report ? &reportInfo : nullptr;
        // Size and pointer change together: the full size with the buffer, or 0 with null when no
        // supplemental data is wanted.
        args.supplementalDataSize = options.withSupplemental ? JARN_SUPPLEMENTAL_DATA_SIZE : 0;
        args.supplementalData = options.withSupplemental ? supplemental.data() : nullptr;
        const uint32_t status = jarnEnclaveCall(handle_, JARN_CALL_VERIFY_QUOTE, &args);
        if (status != CALL_SUCCESS) {
            return callFailed(status, "to verify the quote");
        }

        // Unlike the other calls, an error result from the enclave is no Error here: it is
        // returned in the result field, so a caller must look at completed() as well as ok().
        QuoteVerification verification;
        verification.result = args.result;
        verification.verdict = verdict;
        verification.expirationStatus = expirationStatus;
        // Supplemental data and report are attached only after a completed verification; otherwise
        // the zeroed buffers could pass for real answers.
        if (verification.completed() && options.withSupplemental) {
            verification.supplemental = SupplementalRecord{supplemental, decodeSupplemental(supplemental)};
        }
        if (verification.completed() && options.report) {
            Report report{};
            std::memcpy(report.data(), reportInfo.verifierReport, report.size());
            verification.verifierReport = report;
        }
        return verification;
    } catch (...) {
        return outOfMemory();
    }
}

Result<QuoteVerification> Enclave::verifyQuote(std::span<const uint8_t> quote,
                                               const std::filesystem::path& collateralFolder,
                                               const VerifyOptions& options) const noexcept
{
    // The folder is loaded anew on each call; a caller with many quotes can load the collateral
    // once and use the other overload.
    Result<Collateral> collateral = loadCollateral(collateralFolder);
    if (!collateral.ok()) {
        return collateral.error();
    }
    return verifyQuote(quote, collateral.value(), options);
}

} // namespace movra::zuv::host
