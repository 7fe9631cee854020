/*
 * Makes and checks reports with a symmetric MAC, so both must happen in the process that holds the
 * secret. makeReport lays out the body, draws a key ID and has reportMac authenticate the two;
 * verifyReport runs the same reportMac over the received bytes and compares. The key comes from
 * reportKey, which mixes the process secret with the target measurement and key ID, so a report
 * made for one target does not verify for another.
 */
#include "Platform.h"

#include "zuv/JarnHost.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstring>

namespace movra::zuv::host {
namespace {

constexpr std::size_t MEASUREMENT_SIZE = 32;
constexpr std::size_t KEY_ID_OFFSET = JARN_REPORT_BODY_SIZE;
constexpr std::size_t KEY_ID_SIZE = 32;
constexpr std::size_t MAC_OFFSET = KEY_ID_OFFSET + KEY_ID_SIZE;
constexpr std::size_t MAC_SIZE = 16;
constexpr std::size_t KEY_SIZE = 32;
// 384 + 32 puts the MAC at 416, and 416 + 16 gives 432; changing one size without the others stops
// the build.
static_assert(MAC_OFFSET + MAC_SIZE == JARN_REPORT_SIZE);

// Offsets in the report body.
constexpr std::size_t BODY_CPU_SVN = 0;
constexpr std::size_t BODY_MISC_SELECT = 16;
constexpr std::size_t BODY_ATTRIBUTES = 48;
constexpr std::size_t BODY_MR_ENCLAVE = 64;
constexpr std::size_t BODY_MR_SIGNER = 128;
constexpr std::size_t BODY_ISV_PROD_ID = 256;
constexpr std::size_t BODY_ISV_SVN = 258;
constexpr std::size_t BODY_REPORT_DATA = 320;

// The simulated processor's security version, the same for every report.
constexpr std::uint8_t PLATFORM_CPU_SVN[16] = {};

constexpr char REPORT_KEY_LABEL[] = "ZUV simulated report key";

struct PlatformSecret {
    bool ready = false;
    std::uint8_t bytes[KEY_SIZE]{};
};

const PlatformSecret& platformSecret() noexcept
{
    // A local static is initialised once even when threads race for it. A failed RAND_bytes is
    // remembered too: ready stays false, and no report can be made or verified in this process
    // from then on.
    static const PlatformSecret secret = [] {
        PlatformSecret made;
        made.ready = RAND_bytes(made.bytes, sizeof made.bytes) == 1;
        return made;
    }();
    return secret;
}

bool hmacSha256(const std::uint8_t* key, std::size_t keySize, const std::uint8_t* data, std::size_t size,
                std::uint8_t* out) noexcept
{
    // out needs room for 32 bytes, the full SHA-256 length, which the length check also confirms.
    unsigned int length = 0;
    return HMAC(EVP_sha256(), key, static_cast<int>(keySize), data, size, out, &length) != nullptr &&
           length == KEY_SIZE;
}

// The report key for the target measurement and key ID.
bool reportKey(const std::uint8_t* measurement, const std::uint8_t* keyId, std::uint8_t* key) noexcept
{
    const PlatformSecret& secret = platformSecret();
    if (!secret.ready) {
        return false;
    }
    // Leaves out the terminating null: 24 label bytes + 32 + 32 make an 88-byte input. With fixed
    // lengths, different pairs of measurement and key ID cannot give the same input.
    constexpr std::size_t labelSize = sizeof REPORT_KEY_LABEL - 1;
    std::uint8_t input[labelSize + MEASUREMENT_SIZE + KEY_ID_SIZE];
    std::memcpy(input, REPORT_KEY_LABEL, labelSize);
    std::memcpy(input + labelSize, measurement, MEASUREMENT_SIZE);
    std::memcpy(input + labelSize + MEASUREMENT_SIZE, keyId, KEY_ID_SIZE);
    return hmacSha256(secret.bytes, sizeof secret.bytes, input, sizeof input, key);
}

// The 16-byte MAC of the first 416 bytes of report (body and key ID) for the target measurement.
bool reportMac(const std::uint8_t* report, const std::uint8_t* measurement, std::uint8_t* mac) noexcept
{
    std::uint8_t key[KEY_SIZE];
    std::uint8_t full[KEY_SIZE];
    const bool ok =
        reportKey(measurement, report + KEY_ID_OFFSET, key) && hmacSha256(key, sizeof key, report, MAC_OFFSET, full);
    if (ok) {
        std::memcpy(mac, full, MAC_SIZE);
    }
    // Wiped on success and failure alike; a plain memset of a buffer about to go out of scope
    // could be optimised away.
    OPENSSL_cleanse(key, sizeof key);
    OPENSSL_cleanse(full, sizeof full);
    return ok;
}

void putLittleEndian16(std::uint8_t* destination, std::uint16_t value) noexcept
{
    destination[0] = static_cast<std::uint8_t>(value);
    destination[1] = static_cast<std::uint8_t>(value >> 8);
}

void putLittleEndian32(std::uint8_t* destination, std::uint32_t value) noexcept
{
    for (std::size_t i = 0; i < 4; ++i) {
        destination[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

} // namespace

bool targetInfoAcceptable(const std::uint8_t* targetInfo) noexcept
{
    // Starts at byte 32, so the measurement itself is not judged; null is refused like a non-zero
    // reserved byte.
    return targetInfo != nullptr && std::all_of(targetInfo + MEASUREMENT_SIZE, targetInfo + JARN_TARGET_INFO_SIZE,
                                                [](std::uint8_t byte) { return byte == 0; });
}

bool makeReport(const EnclaveIdentity& enclave, const std::uint8_t* targetInfo, const std::uint8_t* reportData,
                std::uint8_t* report) noexcept
{
    if (reportData == nullptr || report == nullptr || !targetInfoAcceptable(targetInfo)) {
        return false;
    }
    // Built in a local buffer, so report is written only once everything has succeeded. The zero
    // fill also covers the reserved gaps, such as bytes 20 to 47.
    std::uint8_t made[JARN_REPORT_SIZE] = {};
    std::memcpy(made + BODY_CPU_SVN, PLATFORM_CPU_SVN, sizeof PLATFORM_CPU_SVN);
    putLittleEndian32(made + BODY_MISC_SELECT, enclave.declared.miscSelect);
    std::memcpy(made + BODY_ATTRIBUTES, enclave.declared.attributes, sizeof enclave.declared.attributes);
    std::memcpy(made + BODY_MR_ENCLAVE, enclave.mrEnclave.data(), enclave.mrEnclave.size());
    std::memcpy(made + BODY_MR_SIGNER, enclave.declared.mrSigner, sizeof enclave.declared.mrSigner);
    putLittleEndian16(made + BODY_ISV_PROD_ID, enclave.declared.isvProdId);
    putLittleEndian16(made + BODY_ISV_SVN, enclave.declared.isvSvn);
    std::memcpy(made + BODY_REPORT_DATA, reportData, JARN_REPORT_DATA_SIZE);
    // The key ID must be drawn first: reportMac reads it from the buffer to derive the key and
    // also covers it with the MAC, which spans bytes 0 to 415.
    if (RAND_bytes(made + KEY_ID_OFFSET, KEY_ID_SIZE) != 1 || !reportMac(made, targetInfo, made + MAC_OFFSET)) {
        return false;
    }
    std::memcpy(report, made, sizeof made);
    return true;
}

int verifyReport(const std::uint8_t* report, const std::uint8_t* targetInfo) noexcept
{
    // Tested apart from targetInfoAcceptable, which also refuses null, so that a null pointer
    // gives the invalid-argument result.
    if (report == nullptr || targetInfo == nullptr) {
        return JARN_HOST_ERROR_INVALID_ARGUMENT;
    }
    if (!targetInfoAcceptable(targetInfo)) {
        return JARN_HOST_ERROR_TARGET_INFO_REFUSED;
    }
    std::uint8_t expected[MAC_SIZE];
    // A MAC that cannot be computed counts as not authentic. CRYPTO_memcmp takes the same time
    // wherever the bytes differ, so timing does not tell how many leading bytes matched.
    if (!reportMac(report, targetInfo, expected) || CRYPTO_memcmp(expected, report + MAC_OFFSET, MAC_SIZE) != 0) {
        return JARN_HOST_ERROR_REPORT_NOT_AUTHENTIC;
    }
    return JARN_HOST_SUCCESS;
}

} // namespace movra::zuv::host
