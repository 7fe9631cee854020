/*
 * Makes the bench's inputs on first use and keeps them in function-local statics, so that later
 * calls cost no more than a lookup. The collateral sets share one realistic spec, and the standard
 * set also leaves a copy of its quote builder behind, from which the further quotes of the same
 * platform are made. The standard set must therefore exist before that copy is read. Requests are
 * filled from a set, and their outcome is checked against full success.
 */
#include "BenchInputs.h"

#include "quoteformat/QuoteLayout.h"

#include <map>
#include <memory>
#include <mutex>

namespace movra::zuv::bench {

namespace {

// A serial that no certificate of the builder's PKI carries (they use one- and two-byte serials).
Bytes revokedSerial(uint32_t index, uint8_t prefix)
{
    // The index fills three bytes, so serials stay distinct: 299 is 0x00012B and gives 00 01 2B.
    // The prefix keeps the serials of the two CRLs apart.
    return {prefix,
            0x5A,
            0x17,
            0x00,
            static_cast<uint8_t>(index >> 16),
            static_cast<uint8_t>(index >> 8),
            static_cast<uint8_t>(index),
            0x33};
}

testpki::CollateralSpec realisticSpec()
{
    testpki::CollateralSpec spec;
    spec.editTcbInfo = [](testpki::TcbInfoBuilder& builder) {
        // Below the platform's own level, each one lower than the one before, down to the all-zero
        // level that the builder writes last.
        auto lowest = builder.levels.back();
        builder.levels.pop_back();
        // The + 1 keeps a place for the lowest level, which was taken off and goes back last.
        // Starting from two levels, steps 1 to 10 add ten and the total is twelve. Each level is a
        // copy of the first, lowered by its own step.
        for (uint32_t step = 1; builder.levels.size() + 1 < TCB_LEVEL_COUNT; ++step) {
            testpki::TcbLevelSpec level = builder.levels.front();
            for (auto& component : level.components) {
                // Comparing first keeps the difference from passing below zero: a component of 5
                // becomes 2 at step 3 and stays 0 from step 5 on.
                component = component > step ? component - step : 0;
            }
            level.pceSvn = level.pceSvn > step ? level.pceSvn - step : 1;
            level.status = "OutOfDate";
            level.tcbDate = "2023-06-01T00:00:00Z";
            builder.levels.push_back(level);
        }
        builder.levels.push_back(lowest);
    };
    spec.editPckCrl = [](testpki::CrlBuilder& builder) {
        for (uint32_t i = 0; i < PCK_CRL_REVOKED_COUNT; ++i) {
            builder.revoke(revokedSerial(i, 0x4C));
        }
    };
    spec.editRootCaCrl = [](testpki::CrlBuilder& builder) {
        for (uint32_t i = 0; i < ROOT_CA_CRL_REVOKED_COUNT; ++i) {
            builder.revoke(revokedSerial(i, 0x52));
        }
    };
    return spec;
}

// The quote builder of the standard set, as it was when it built the set's quote.
testpki::QuoteBuilder& standardQuoteBuilder()
{
    // Default-built until standardSet() has run, whose quote hook assigns to it.
    static testpki::QuoteBuilder builder;
    return builder;
}

} // namespace

// Members are initialised in the order of their declaration, so `texts` is built from the member
// and not from the moved-from parameter, and `record` from finished texts.
CollateralSet::CollateralSet(testpki::Collateral made)
    : collateral(std::move(made)), texts(collateral), record(texts.record())
{
}

const CollateralSet& standardSet()
{
    static const CollateralSet set(enclavetest::collateralUnderTrustedRoot([] {
        testpki::CollateralSpec spec = realisticSpec();
        // Besides building the set, this hook copies the quote builder out; it changes nothing in
        // the quote.
        spec.editQuote = [](testpki::QuoteBuilder& quote) { standardQuoteBuilder() = quote; };
        return spec;
    }()));
    return set;
}

const std::vector<Bytes>& newQuotesOfTheStandardPlatform()
{
    static const std::vector<Bytes> quotes = [] {
        // This call comes before the copy of the builder on purpose: it is what fills the builder.
        const Bytes& standardQuote = standardSet().collateral.quote;
        testpki::QuoteBuilder builder = standardQuoteBuilder();
        // ECDSA signs with a new nonce each time: the QE report's signature is taken as it is.
        constexpr auto field = quoteformat::QUOTE.qeReportSignature;
        builder.qeReportSignatureOverride =
            Bytes(standardQuote.begin() + field.offset, standardQuote.begin() + field.end());
        std::vector<Bytes> made;
        made.reserve(NEW_QUOTE_COUNT);
        for (size_t index = 0; index < NEW_QUOTE_COUNT; ++index) {
            // The index is written low byte first, so quote 255 starts with FF 00. Only these
            // bytes differ from one turn to the next, as the builder is reused.
            builder.body.reportData[0] = static_cast<uint8_t>(index);
            builder.body.reportData[1] = static_cast<uint8_t>(index >> 8);
            builder.body.reportData[2] = 0xBE;
            made.push_back(builder.build());
        }
        return made;
    }();
    return quotes;
}

JarnEnclave* enclaveWithoutVerifyCache()
{
    // Ties the enclave's lifetime to a static, which loads it once and destroys it at program
    // exit. Callers borrow the pointer and must not destroy it.
    struct Loaded {
        JarnEnclave* enclave;
        Loaded()
        {
            const JarnVerifySettings settings = enclavetest::verifySettings(false);
            enclave = enclavetest::loadVerificationEnclave(&settings);
        }
        ~Loaded() { jarnEnclaveDestroy(enclave); }
    };
    static const Loaded loaded;
    return loaded.enclave;
}

const CollateralSet& paddedSet(size_t certificationDataSize)
{
    static std::mutex mutex;
    static std::map<size_t, std::unique_ptr<CollateralSet>> sets;
    // The lock is held while a set is made, so a second caller of the same size waits for it
    // instead of building another. If making it throws, the slot stays null and the next call
    // tries again.
    const std::lock_guard lock(mutex);
    auto& set = sets[certificationDataSize];
    if (!set) {
        testpki::CollateralSpec spec = realisticSpec();
        spec.editQuote = [certificationDataSize](testpki::QuoteBuilder& quote) {
            // Data of 3000 bytes gets 1096 newlines to reach 4096; data that is already long
            // enough is not cut.
            if (quote.certData.size() < certificationDataSize) {
                quote.certData.resize(certificationDataSize, '\n');
            }
        };
        set = std::make_unique<CollateralSet>(enclavetest::collateralUnderTrustedRoot(spec));
    }
    return *set;
}

const std::string& trustedRootPem()
{
    return enclavetest::trustedRoot().pem;
}

enclavetest::VerifyRequest requestFor(const CollateralSet& set, int64_t checkDate, bool withSupplemental,
                                      bool withReport)
{
    enclavetest::VerifyRequest request;
    request.quote = set.collateral.quote;
    // The record points into the set's texts, so the set must outlive the request; the sets made
    // here last until program exit.
    request.collateral = set.record;
    request.checkDate = checkDate;
    request.withSupplemental = withSupplemental;
    if (withReport) {
        // The nonce and the target are fixed, so requests with a report do not differ from call to
        // call in this part.
        VerifierReportInfo info{};
        std::fill(std::begin(info.nonce), std::end(info.nonce), uint8_t{0x5E});
        const auto target = enclavetest::targetInfoFor(0x42);
        std::copy(target.begin(), target.end(), info.targetInfo);
        request.reportInfo = info;
    }
    return request;
}

bool isExpectedOutcome(const enclavetest::VerifyOutcome& outcome)
{
    // The call, the library's result and the verdict are separate answers, and one can succeed
    // while the next does not, so each is compared.
    return outcome.callStatus == CALL_SUCCESS && outcome.result == JARN_SUCCESS && outcome.verdict == JARN_VERDICT_OK &&
           outcome.expirationStatus == 0;
}

} // namespace movra::zuv::bench
