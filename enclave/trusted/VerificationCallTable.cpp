// The verification enclave's three calls, by index: 0 FMSPC and CA type, 1 supplemental data size,
// 2 verify a quote.
#include "enclave/trusted/CallBridges.h"
#include "runtime/CallTable.h"

std::span<const movra::zuv::runtime::EnclaveCall> movra::zuv::runtime::enclaveCallTable() noexcept
{
    static constexpr EnclaveCall calls[] = {
        &enclave::bridgeExtractFmspcAndCa,
        &enclave::bridgeGetSupplementalDataSize,
        &enclave::bridgeVerifyQuote,
    };
    return calls;
}
