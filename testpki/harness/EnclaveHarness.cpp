/*
 * Turns plain C++ test data into the records of the verify-quote enclave call and gives back what
 * the call wrote. A collateral set becomes a request in verifyCollateralIn, a request becomes the
 * call's argument record in verifyQuoteIn, and the forms without "In" pass the one enclave that
 * verificationEnclave() loads on first use. The records hold bare pointers into strings and
 * buffers of the caller or of these functions, so those must stay alive and unchanged until the
 * call returns. A failed load or file read throws std::runtime_error, while the status of a call
 * is only handed back in callStatus.
 */
#include "testpki/harness/EnclaveHarness.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>

namespace movra::zuv::enclavetest {

namespace {

std::string readFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw std::runtime_error("cannot read " + path);
    }
    std::stringstream text;
    // For an empty file this inserts nothing and sets the failbit of `text`, yet str() still gives
    // the empty string, so an empty file is no error here.
    text << file.rdbuf();
    return text.str();
}

// The settings of the suite's enclave: the harness loads it with the verify cache off when the
// environment says ZUV_TEST_VERIFY_CACHE=off, so that the same tests run against both.
std::optional<JarnVerifySettings> suiteSettings()
{
    // Only the exact text "off" counts: unset, empty or "OFF" gives no settings, and the enclave
    // is then loaded with a null settings pointer.
    const char* choice = std::getenv("ZUV_TEST_VERIFY_CACHE");
    if (choice != nullptr && std::strcmp(choice, "off") == 0) {
        return verifySettings(false);
    }
    return std::nullopt;
}

// Ties the enclave to a static object's lifetime. When loading throws, the object was never
// constructed: its destructor does not run, and the next use tries the load again.
struct LoadedEnclave {
    JarnEnclave* enclave = nullptr;
    LoadedEnclave()
    {
        const std::optional<JarnVerifySettings> settings = suiteSettings();
        enclave = loadVerificationEnclave(settings ? &*settings : nullptr);
    }
    ~LoadedEnclave() { jarnEnclaveDestroy(enclave); }
};

} // namespace

JarnVerifySettings verifySettings(bool verifyCache, uint64_t cacheEntries, uint64_t cacheBytes)
{
    JarnVerifySettings settings{};
    settings.version = JARN_VERIFY_SETTINGS_VERSION;
    settings.verifyCache = verifyCache ? 1 : 0;
    settings.cacheEntries = cacheEntries;
    settings.cacheBytes = cacheBytes;
    return settings;
}

JarnEnclave* loadVerificationEnclave(const JarnVerifySettings* settings)
{
    JarnEnclave* enclave = nullptr;
    // The size goes with the pointer: a null pointer is passed with size 0.
    if (jarnEnclaveCreateWithSettings(ZUV_VERIFICATION_ENCLAVE_PATH, settings,
                                      settings != nullptr ? sizeof *settings : 0, &enclave) != 0) {
        throw std::runtime_error("cannot load " ZUV_VERIFICATION_ENCLAVE_PATH);
    }
    return enclave;
}

bool suiteRunsWithVerifyCache()
{
    // Reads the environment anew, whereas the shared enclave read it once at its load, so the
    // variable must keep its value while the tests run.
    return !suiteSettings().has_value();
}

JarnEnclave* verificationEnclave()
{
    static LoadedEnclave loaded;
    return loaded.enclave;
}

const testpki::IssuedCertificate& trustedRoot()
{
    static const testpki::IssuedCertificate root = testpki::issuedCertificateFromPem(
        readFile(ZUV_SAMPLE_DIR "/trusted_root_ca.pem"), readFile(ZUV_SAMPLE_DIR "/keys/root_ca.key.pem"));
    return root;
}

testpki::Collateral collateralUnderTrustedRoot(testpki::CollateralSpec spec)
{
    // Replaces whatever root the caller put into the spec, which is a copy.
    spec.root = trustedRoot();
    return testpki::makeCollateral(spec);
}

// The order here must match the pointer list in record(), which pairs texts and fields by index
// alone.
CollateralTexts::CollateralTexts(const testpki::Collateral& collateral)
    : items{collateral.pckCrlIssuerChain,  collateral.rootCaCrl, collateral.pckCrl,
            collateral.tcbInfoIssuerChain, collateral.tcbInfo,   collateral.qeIdentityIssuerChain,
            collateral.qeIdentity}
{
}

CollateralRecord CollateralTexts::record() const
{
    CollateralRecord record{};
    record.version = JARN_COLLATERAL_VERSION;
    JarnCollateralItem* fields[] = {&record.pckCrlIssuerChain,  &record.rootCaCrl, &record.pckCrl,
                                    &record.tcbInfoIssuerChain, &record.tcbInfo,   &record.qeIdentityIssuerChain,
                                    &record.qeIdentity};
    for (size_t i = 0; i < items.size(); ++i) {
        fields[i]->data = items[i].c_str();
        // The extra one counts the NUL that c_str() guarantees: the text "abc" gets size 4.
        fields[i]->size = static_cast<uint32_t>(items[i].size() + 1);
    }
    return record;
}

VerifyOutcome verifyQuote(const VerifyRequest& request)
{
    return verifyQuoteIn(verificationEnclave(), request);
}

VerifyOutcome verifyQuoteIn(JarnEnclave* enclave, const VerifyRequest& request)
{
    VerifyOutcome outcome;
    std::memset(&outcome.verdict, 0xAA, sizeof(outcome.verdict));
    std::memset(&outcome.expirationStatus, 0xAA, sizeof(outcome.expirationStatus));
    std::array<uint8_t, JARN_SUPPLEMENTAL_DATA_SIZE> supplemental;
    supplemental.fill(0xAA);
    // The call gets a pointer to this copy, so the const request stays unchanged and anything
    // written there comes back in the outcome.
    std::optional<VerifierReportInfo> reportInfo = request.reportInfo;

    VerifyQuoteCallArgs args{};
    args.quote = request.quote.data();
    args.quoteSize = static_cast<uint32_t>(request.quote.size());
    args.collateral = &request.collateral;
    args.expirationCheckDate = request.checkDate;
    args.collateralExpirationStatus = &outcome.expirationStatus;
    args.verdict = &outcome.verdict;
    args.reportInfo = reportInfo ? &*reportInfo : nullptr;
    args.supplementalDataSize = request.withSupplemental ? JARN_SUPPLEMENTAL_DATA_SIZE : 0;
    args.supplementalData = request.withSupplemental ? supplemental.data() : nullptr;
    // A non-zero start, so that a result the call never wrote cannot pass for 0.
    args.result = 0xFFFFFFFF;

    outcome.callStatus = jarnEnclaveCall(enclave, JARN_CALL_VERIFY_QUOTE, &args);
    outcome.result = args.result;
    if (request.withSupplemental) {
        outcome.supplemental = supplemental;
    }
    outcome.reportInfo = reportInfo;
    return outcome;
}

VerifyOutcome verifyCollateral(const testpki::Collateral& collateral, int64_t checkDate, bool withSupplemental,
                               std::optional<VerifierReportInfo> reportInfo)
{
    return verifyCollateralIn(verificationEnclave(), collateral, checkDate, withSupplemental, reportInfo);
}

VerifyOutcome verifyCollateralIn(JarnEnclave* enclave, const testpki::Collateral& collateral, int64_t checkDate,
                                 bool withSupplemental, std::optional<VerifierReportInfo> reportInfo)
{
    // Must be a named local: the record made from it points into its strings until the call is
    // over.
    const CollateralTexts texts(collateral);
    VerifyRequest request;
    request.quote = collateral.quote;
    request.collateral = texts.record();
    request.checkDate = checkDate;
    request.withSupplemental = withSupplemental;
    request.reportInfo = reportInfo;
    return verifyQuoteIn(enclave, request);
}

std::array<uint8_t, JARN_TARGET_INFO_SIZE> targetInfoFor(uint8_t measurementByte)
{
    std::array<uint8_t, JARN_TARGET_INFO_SIZE> targetInfo{};
    std::fill(targetInfo.begin(), targetInfo.begin() + 32, measurementByte);
    return targetInfo;
}

} // namespace movra::zuv::enclavetest
