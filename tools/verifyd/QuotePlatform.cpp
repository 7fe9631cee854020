/*
 * Finds a quote's platform, asking the enclave only when the cache has no answer. platformOf looks
 * up the digest that pckChainDigest makes of the certificate chain, and on a miss stores the
 * enclave's answer under the same digest.
 */
#include "QuotePlatform.h"

#include "opensslhelpers/Sha256ForThisThread.h"
#include "zuv/host/QuoteCertificationData.hpp"

#include <openssl/evp.h>

#include <string_view>

namespace movra::zuv::verifyd {

std::optional<ChainDigest> pckChainDigest(std::span<const uint8_t> quote) noexcept
{
    const auto certification = host::findCertificationData(quote);
    if (!certification || certification->type != host::PCK_CHAIN_CERTIFICATION_DATA) {
        return std::nullopt;
    }
    const openssl::Sha256ForThisThread sha256;
    ChainDigest digest{};
    unsigned int length = 0;
    const std::string_view chain = host::pckChainText(certification->data);
    if (sha256.get() == nullptr ||
        EVP_Digest(chain.data(), chain.size(), digest.data(), &length, sha256.get(), nullptr) != 1 ||
        length != digest.size()) {
        return std::nullopt;
    }
    return digest;
}

host::Result<host::FmspcAndCaType> platformOf(const host::Enclave& enclave, std::span<const uint8_t> quote,
                                              PlatformCache& cache, Metrics& metrics)
{
    // Without a digest nothing is looked up or stored. A cache of capacity 0, a quote without a
    // PCK chain and a failed hash all go this way, and each counts as a miss.
    const auto chain = cache.capacity() == 0 ? std::nullopt : pckChainDigest(quote);
    if (chain) {
        if (auto kept = cache.find(*chain)) {
            metrics.fmspcCacheHits.fetch_add(1, std::memory_order_relaxed);
            return std::move(*kept);
        }
    }
    metrics.fmspcCacheMisses.fetch_add(1, std::memory_order_relaxed);
    auto answer = enclave.fmspcAndCaType(quote);
    // Errors are not kept, so the next quote with this chain asks the enclave again.
    if (chain && answer.ok()) {
        try {
            cache.remember(*chain, answer.value());
        } catch (...) {
            // Out of memory: the answer stands, the next request with this chain asks the enclave again.
        }
    }
    return answer;
}

} // namespace movra::zuv::verifyd
