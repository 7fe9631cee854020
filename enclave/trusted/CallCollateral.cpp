#include "enclave/trusted/CallCollateral.h"

#include "attestationparsers/VerifyCallCache.h"
#include "attestationparsers/json/EnclaveIdentityParser.h"
#include "enclave/trusted/CollateralItems.h"

#include <memory>
#include <optional>
#include <string_view>

namespace movra::zuv::enclave {

namespace {

void parseChain(const JarnCollateralItem& item, CollateralChain& chain, tolm::parser::VerifyCallCache& cache)
{
    chain.status = chain.chain.parseText(collateralView(item), &cache);
}

// The call's cache when it reaches across calls, else null. Each CRL, the TCB information and the
// QE identity are decoded once per call here: only a cache across calls saves anything, and
// keeping one costs the SHA-256 digest of its text.
tolm::parser::VerifyCallCache* acrossCalls(tolm::parser::VerifyCallCache& cache)
{
    return cache.acrossCalls() != nullptr ? &cache : nullptr;
}

void decodeCrl(const JarnCollateralItem& item, CollateralCrl& crl, tolm::parser::VerifyCallCache& cache)
{
    crl.decoded = crl.store.parseText(collateralView(item), acrossCalls(cache));
}

// A decoded enclave identity as the cache keeps it, shared by every call that finds it.
struct KeptIdentity {
    std::shared_ptr<const kivo::EnclaveIdentity> identity;
};

// The identity the text parses to, or null when it does not parse; with a cache across calls, one
// that parsed is kept under its text, with the SHA-256 digest of the text that names the check of
// its signed body.
std::shared_ptr<const kivo::EnclaveIdentity> parseIdentity(std::string_view text, tolm::parser::VerifyCallCache& cache)
{
    const bool acrossCalls = cache.acrossCalls() != nullptr;
    if (acrossCalls) {
        if (const KeptIdentity* kept = cache.findByText<KeptIdentity>(text)) {
            return kept->identity;
        }
    }
    std::shared_ptr<kivo::EnclaveIdentity> identity;
    try {
        identity = kivo::EnclaveIdentityParser().parse(text);
    } catch (...) {
        return nullptr;
    }
    if (acrossCalls) {
        if (const std::optional<tolm::parser::VerifyCallCache::Digest> digest = cache.digestOf(text)) {
            identity->setTextDigest(*digest);
            cache.keepByText(text, KeptIdentity{identity});
        }
    }
    return identity;
}

} // namespace

CallCollateral::CallCollateral(const CollateralRecord& record, tolm::parser::VerifyCallCache& cache)
{
    parseChain(record.pckCrlIssuerChain, pckCrlIssuerChain, cache);
    decodeCrl(record.rootCaCrl, rootCaCrl, cache);
    decodeCrl(record.pckCrl, pckCrl, cache);
    parseChain(record.tcbInfoIssuerChain, tcbInfoIssuerChain, cache);
    try {
        tcbInfo = tolm::parser::json::TcbInfo::shared(collateralView(record.tcbInfo), acrossCalls(cache));
    } catch (...) {
        // Whatever the parse throws, the TCB information is unusable.
        tcbInfo.reset();
    }
    parseChain(record.qeIdentityIssuerChain, qeIdentityIssuerChain, cache);
    qeIdentity = parseIdentity(collateralView(record.qeIdentity), cache);
}

} // namespace movra::zuv::enclave
