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
    chain.status = chain.chain.parse(collateralText(item), &cache);
}

void decodeCrl(const JarnCollateralItem& item, CollateralCrl& crl, tolm::parser::VerifyCallCache& cache)
{
    crl.decoded = crl.store.parse(collateralText(item), &cache);
}

// A decoded enclave identity as the cache keeps it, shared by every call that finds it.
struct KeptIdentity {
    std::shared_ptr<const kivo::EnclaveIdentity> identity;
};

// The identity the text parses to, or null when it does not parse; one that parsed is kept under
// the digest of its text.
std::shared_ptr<const kivo::EnclaveIdentity> parseIdentity(std::string_view text, tolm::parser::VerifyCallCache& cache)
{
    const std::optional<tolm::parser::VerifyCallCache::Digest> digest = cache.digestOf(text);
    if (digest) {
        if (const KeptIdentity* kept = cache.find<KeptIdentity>(*digest)) {
            return kept->identity;
        }
    }
    std::shared_ptr<const kivo::EnclaveIdentity> identity;
    try {
        identity = kivo::EnclaveIdentityParser().parse(text);
    } catch (...) {
        return nullptr;
    }
    if (digest) {
        cache.keep(*digest, KeptIdentity{identity}, text.size());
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
        tcbInfo.emplace(tolm::parser::json::TcbInfo::parse(
            std::string_view(record.tcbInfo.data, static_cast<size_t>(record.tcbInfo.size) - 1), &cache));
    } catch (...) {
        // Whatever the parse throws, the TCB information is unusable.
        tcbInfo.reset();
    }
    parseChain(record.qeIdentityIssuerChain, qeIdentityIssuerChain, cache);
    qeIdentity =
        parseIdentity(std::string_view(record.qeIdentity.data, static_cast<size_t>(record.qeIdentity.size) - 1), cache);
}

} // namespace movra::zuv::enclave
