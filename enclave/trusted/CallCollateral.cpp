#include "enclave/trusted/CallCollateral.h"

#include "attestationparsers/json/EnclaveIdentityParser.h"
#include "enclave/trusted/CollateralItems.h"

#include <string_view>

namespace movra::zuv::enclave {

namespace {

void parseChain(const JarnCollateralItem& item, CollateralChain& chain, tolm::parser::VerifyCallCache& cache)
{
    chain.status = chain.chain.parse(collateralText(item), &cache);
}

// Each CRL text is decoded once per call here, so the cache would only cost its digest.
void decodeCrl(const JarnCollateralItem& item, CollateralCrl& crl)
{
    crl.decoded = crl.store.parse(collateralText(item));
}

} // namespace

CallCollateral::CallCollateral(const CollateralRecord& record, tolm::parser::VerifyCallCache& cache)
{
    parseChain(record.pckCrlIssuerChain, pckCrlIssuerChain, cache);
    decodeCrl(record.rootCaCrl, rootCaCrl);
    decodeCrl(record.pckCrl, pckCrl);
    parseChain(record.tcbInfoIssuerChain, tcbInfoIssuerChain, cache);
    try {
        tcbInfo.emplace(tolm::parser::json::TcbInfo::parse(
            std::string_view(record.tcbInfo.data, static_cast<size_t>(record.tcbInfo.size) - 1)));
    } catch (...) {
        // Whatever the parse throws, the TCB information is unusable.
        tcbInfo.reset();
    }
    parseChain(record.qeIdentityIssuerChain, qeIdentityIssuerChain, cache);
    try {
        qeIdentity = kivo::EnclaveIdentityParser().parse(
            std::string_view(record.qeIdentity.data, static_cast<size_t>(record.qeIdentity.size) - 1));
    } catch (...) {
        qeIdentity.reset();
    }
}

} // namespace movra::zuv::enclave
