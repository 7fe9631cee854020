// The verification enclave, opened from its image, and its three calls as C++ operations.
#pragma once

#include "zuv/JarnHost.h"
#include "zuv/JarnTypes.h"
#include "zuv/host/Collateral.hpp"
#include "zuv/host/Result.hpp"
#include "zuv/host/Supplemental.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace movra::zuv::host {

using Nonce = std::array<uint8_t, JARN_NONCE_SIZE>;
using TargetInfo = std::array<uint8_t, JARN_TARGET_INFO_SIZE>;
using Report = std::array<uint8_t, JARN_REPORT_SIZE>;

// A request for the verifier report: a fresh nonce and the target information of the enclave that
// is to receive the report.
struct ReportRequest {
    Nonce nonce{};
    TargetInfo targetInfo{};
};

struct VerifyOptions {
    int64_t checkDate = 0;               // expiration check date, seconds since 1970-01-01T00:00:00Z
    bool withSupplemental = true;        // ask for the supplemental data record
    std::optional<ReportRequest> report; // ask for the verifier report
};

// How the enclave is loaded. With verifyCache, the enclave keeps what its verify calls decoded and
// checked (certificates, CRLs, documents and the signature checks that passed, never anything that
// depends on the check date) from one call to the next, so that collateral met again costs a digest
// instead of a decode and a signature check; the outputs are the same either way. Bounded by
// cacheEntries values and cacheBytes of their footprint, the least recently used going first
// (0: the default, 16384 values and 64 MiB). Without it every call decodes and checks anew.
struct EnclaveOptions {
    bool verifyCache = true;
    uint64_t cacheEntries = 0;
    uint64_t cacheBytes = 0;
};

// What a verify call answered once it ran.
struct QuoteVerification {
    uint32_t result = JARN_ERR_UNEXPECTED;          // EnclaveError of the call
    uint32_t verdict = JARN_VERDICT_UNSPECIFIED;    // Verdict; JARN_VERDICT_UNSPECIFIED whenever result is not 0
    uint32_t expirationStatus = 1;                  // 1 when some collateral item has expired at the check date
    std::optional<SupplementalRecord> supplemental; // when asked for and result is JARN_SUCCESS
    std::optional<Report> verifierReport;           // when asked for and result is JARN_SUCCESS

    // True when the call completed its verification (result JARN_SUCCESS): the verdict stands.
    bool completed() const noexcept { return result == JARN_SUCCESS; }
};

struct FmspcAndCaType {
    std::array<uint8_t, 6> fmspc{};
    std::string caType; // "processor" or "platform"
};

// An open enclave: owns its JarnEnclave, is movable and not copyable. A moved-from Enclave answers
// every call with an InvalidArgument error.
class Enclave {
public:
    // Loads the image at imagePath with the default options. Error: ImageNotLoaded with the
    // JarnHostResult as its code.
    static Result<Enclave> open(const std::filesystem::path& imagePath) noexcept;
    // Loads the image at imagePath with the options; its errors as well.
    static Result<Enclave> open(const std::filesystem::path& imagePath, const EnclaveOptions& options) noexcept;

    Enclave(Enclave&& other) noexcept;
    Enclave& operator=(Enclave&& other) noexcept;
    Enclave(const Enclave&) = delete;
    Enclave& operator=(const Enclave&) = delete;
    ~Enclave();

    // The path the image was opened from.
    const std::filesystem::path& imagePath() const noexcept { return imagePath_; }

    // Call 0: the FMSPC and CA type of the quote's PCK certificate. Errors: CallFailed,
    // EnclaveFailed (the EnclaveError as code), UnexpectedAnswer, InvalidArgument.
    Result<FmspcAndCaType> fmspcAndCaType(std::span<const uint8_t> quote) const noexcept;

    // Call 1: the size of the supplemental data record. Errors: CallFailed, EnclaveFailed, InvalidArgument.
    Result<uint32_t> supplementalDataSize() const noexcept;

    // Call 2: verifies the quote with its collateral at options.checkDate. An EnclaveError is part of
    // the value (QuoteVerification::result); the errors are those before or of the call itself:
    // InvalidArgument, TextHoldsNul, CallFailed (then no output of the call can be trusted),
    // UnexpectedAnswer (a supplemental size other than 120), OutOfMemory.
    Result<QuoteVerification> verifyQuote(std::span<const uint8_t> quote, const Collateral& collateral,
                                          const VerifyOptions& options) const noexcept;

    // Call 2 with the collateral read from a folder or a bundle (see loadCollateral); its errors as well.
    Result<QuoteVerification> verifyQuote(std::span<const uint8_t> quote, const std::filesystem::path& collateralFolder,
                                          const VerifyOptions& options) const noexcept;

private:
    Enclave(JarnEnclave* handle, std::filesystem::path imagePath) noexcept;

    JarnEnclave* handle_ = nullptr;
    std::filesystem::path imagePath_;
};

} // namespace movra::zuv::host
