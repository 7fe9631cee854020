// The C API over the appraisal: every exception and error value becomes a status code here.
#include "zuv/Verifier.h"
#include "zuv/appraisal/AppraisalResult.hpp"
#include "zuv/appraisal/Verifier.hpp"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

// Gives C callers a type they can hold by pointer without seeing the C++ class inside.
// zuv_verifier_open creates it and zuv_verifier_close deletes it.
struct ZuvVerifier {
    movra::zuv::appraisal::Verifier verifier;
};

namespace {

using namespace movra::zuv;

// A copy of text in memory from malloc, for the caller to release with zuv_verifier_free.
char* copiedText(std::string_view text) noexcept
{
    // One byte more for the NUL, which a string_view does not promise to have. An empty text still
    // gives a one-byte string, so a null return means that memory ran out.
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (copy != nullptr) {
        std::memcpy(copy, text.data(), text.size());
        copy[text.size()] = '\0';
    }
    return copy;
}

// Several kinds share a status, so the finer cause is found only in the error message. The return
// after the switch serves a value outside the enumeration.
int statusFor(const host::Error& error) noexcept
{
    switch (error.kind) {
    case host::ErrorKind::FileMissing:
    case host::ErrorKind::FileUnreadable:
    case host::ErrorKind::TextHoldsNul:
        return ZUV_VERIFIER_INPUT_UNREADABLE;
    case host::ErrorKind::ImageNotLoaded:
        return ZUV_VERIFIER_IMAGE_NOT_LOADED;
    case host::ErrorKind::OutOfMemory:
        return ZUV_VERIFIER_OUT_OF_MEMORY;
    case host::ErrorKind::InvalidArgument:
        return ZUV_VERIFIER_INVALID_ARGUMENT;
    case host::ErrorKind::CallFailed:
    case host::ErrorKind::EnclaveFailed:
    case host::ErrorKind::UnexpectedAnswer:
        return ZUV_VERIFIER_CALL_FAILED;
    }
    return ZUV_VERIFIER_CALL_FAILED;
}

// Returns the status it is given so that callers can report and return in one statement. If the
// copy fails, the message stays null while the status stands, so callers must cope with a failure
// without a message.
int failed(int status, std::string_view message, char** errorMessage) noexcept
{
    if (errorMessage != nullptr) {
        *errorMessage = copiedText(message);
    }
    return status;
}

// Relies on zuv_verifier_verify for checking the pointers and for catching what is thrown here.
// The status tells whether a result was written; whether the quote was accepted stands in the
// JSON.
int verify(ZuvVerifier& verifier, std::span<const uint8_t> quote, const char* collateralFolder, const char* policyJson,
           int64_t checkDate, const char* nonce, char** resultJson, char** errorMessage)
{
    // A null policyJson leaves the policy as constructed.
    appraisal::AppraisalPolicy policy;
    if (policyJson != nullptr) {
        auto parsed = appraisal::parsePolicyJson(policyJson);
        if (!parsed.ok()) {
            return failed(ZUV_VERIFIER_POLICY_INVALID, parsed.error().message, errorMessage);
        }
        policy = std::move(parsed).value();
    }
    appraisal::AppraisalOptions options;
    // Zero means the current time, so the first second of 1970 cannot be asked for as a check
    // date.
    options.checkDate = checkDate != 0 ? checkDate : static_cast<int64_t>(std::time(nullptr));
    if (nonce != nullptr) {
        options.nonce = nonce;
    }
    const auto appraised = verifier.verifier.appraise(
        quote, appraisal::CollateralSource::folderOrBundle(collateralFolder), policy, options);
    if (!appraised.ok()) {
        return failed(statusFor(appraised.error().error), appraised.error().error.message, errorMessage);
    }
    const auto json = appraisal::buildResultJson(appraised.value());
    if (!json.ok()) {
        return failed(statusFor(json.error()), json.error().message, errorMessage);
    }
    *resultJson = copiedText(json.value());
    return *resultJson != nullptr ? ZUV_VERIFIER_OK : failed(ZUV_VERIFIER_OUT_OF_MEMORY, "out of memory", errorMessage);
}

} // namespace

extern "C" {

// Clears the caller's pointer before the first step that can fail, so after an error it holds null
// and may still go to zuv_verifier_close. Failures give a status only, with no message.
int zuv_verifier_open(const char* image_path, ZuvVerifier** verifier)
{
    if (verifier == nullptr) {
        return ZUV_VERIFIER_INVALID_ARGUMENT;
    }
    *verifier = nullptr;
    if (image_path == nullptr) {
        return ZUV_VERIFIER_INVALID_ARGUMENT;
    }
    // No exception may cross into C code, so whatever is thrown is turned into a status.
    try {
        auto opened = appraisal::Verifier::open(image_path);
        if (!opened.ok()) {
            return statusFor(opened.error());
        }
        // The caller owns the handle until zuv_verifier_close takes it back.
        *verifier = std::make_unique<ZuvVerifier>(ZuvVerifier{std::move(opened).value()}).release();
        return ZUV_VERIFIER_OK;
    } catch (...) {
        return ZUV_VERIFIER_OUT_OF_MEMORY;
    }
}

void zuv_verifier_close(ZuvVerifier* verifier)
{
    // The destructor deletes the handle at the end of the scope; for null it does nothing.
    const std::unique_ptr<ZuvVerifier> owned(verifier);
}

int zuv_verifier_verify(ZuvVerifier* verifier, const uint8_t* quote, size_t quote_size, const char* collateral_folder,
                        const char* policy_json, int64_t check_date, const char* nonce, char** result_json,
                        char** error_message)
{
    // Both outputs are cleared before the work starts, so a caller can release either one
    // afterwards whatever the status. result_json gets its own check first because it must be
    // written through before the inputs are looked at.
    if (error_message != nullptr) {
        *error_message = nullptr;
    }
    if (result_json == nullptr) {
        return failed(ZUV_VERIFIER_INVALID_ARGUMENT, "no place for the result", error_message);
    }
    *result_json = nullptr;
    // The policy, the nonce and both message places may be left out; these three may not. An empty
    // quote with a valid pointer passes on to the verifier.
    if (verifier == nullptr || quote == nullptr || collateral_folder == nullptr) {
        return failed(ZUV_VERIFIER_INVALID_ARGUMENT, "the verifier, the quote and the collateral folder are required",
                      error_message);
    }
    try {
        return verify(*verifier, std::span(quote, quote_size), collateral_folder, policy_json, check_date, nonce,
                      result_json, error_message);
    } catch (...) {
        return failed(ZUV_VERIFIER_OUT_OF_MEMORY, "out of memory", error_message);
    }
}

void zuv_verifier_free(char* text)
{
    // Pairs with the malloc in copiedText, so delete would be wrong here; null is allowed.
    std::free(text);
}

// Returns string literals, which must not go to zuv_verifier_free.
const char* zuv_verifier_status_name(int status)
{
    switch (status) {
    case ZUV_VERIFIER_OK:
        return "ZUV_VERIFIER_OK";
    case ZUV_VERIFIER_INVALID_ARGUMENT:
        return "ZUV_VERIFIER_INVALID_ARGUMENT";
    case ZUV_VERIFIER_IMAGE_NOT_LOADED:
        return "ZUV_VERIFIER_IMAGE_NOT_LOADED";
    case ZUV_VERIFIER_INPUT_UNREADABLE:
        return "ZUV_VERIFIER_INPUT_UNREADABLE";
    case ZUV_VERIFIER_POLICY_INVALID:
        return "ZUV_VERIFIER_POLICY_INVALID";
    case ZUV_VERIFIER_CALL_FAILED:
        return "ZUV_VERIFIER_CALL_FAILED";
    case ZUV_VERIFIER_OUT_OF_MEMORY:
        return "ZUV_VERIFIER_OUT_OF_MEMORY";
    default:
        return "ZUV_VERIFIER_UNKNOWN";
    }
}

} // extern "C"
