// The FMSPC and CA type of the PCK certificate chains the service has seen, by the SHA-256 of a
// chain's bytes, for at most a fixed number of chains. A platform sends many quotes with the same
// chain, and the answer is a pure function of those bytes, so one enclave call per chain serves
// them all. The entries are split over shards, each with its own lock and its own least recently
// used order, so that threads asking for different chains rarely wait for one another.
#pragma once

#include "zuv/host/Enclave.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

namespace movra::zuv::verifyd {

using ChainDigest = std::array<uint8_t, 32>;

class PlatformCache {
public:
    // At most `entries` chains; 0 keeps none.
    explicit PlatformCache(size_t entries);
    PlatformCache(const PlatformCache&) = delete;
    PlatformCache& operator=(const PlatformCache&) = delete;
    ~PlatformCache();

    // The answer kept for the chain, which becomes the shard's most recently used; nullopt when none.
    std::optional<host::FmspcAndCaType> find(const ChainDigest& chain);

    // Keeps the answer for the chain, putting out the shard's least recently used chain when full.
    void remember(const ChainDigest& chain, const host::FmspcAndCaType& platform);

    size_t size() const;
    size_t capacity() const noexcept { return capacity_; }

private:
    struct Shard;

    Shard* shardOf(const ChainDigest& chain) const noexcept;

    size_t capacity_;
    std::vector<std::unique_ptr<Shard>> shards_;
};

} // namespace movra::zuv::verifyd
