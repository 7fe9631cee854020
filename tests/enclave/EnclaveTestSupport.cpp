/*
 * Wraps the host interface, hashing and some counts taken from /proc for the enclave tests. Most
 * checks here use EXPECT, so a helper that fails marks the running test as failed but still
 * returns a value, and a caller that cannot go on must test that value itself. loadEnclave passes
 * ownership to the caller; the other enclave helpers only borrow the pointer.
 */
#include "EnclaveTestSupport.h"

#include "runtime/RuntimeAbi.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace movra::zuv::testenclave {

EnclavePtr loadEnclave(const char* path)
{
    JarnEnclave* enclave = nullptr;
    const int result = jarnEnclaveCreate(path, &enclave);
    EXPECT_EQ(result, JARN_HOST_SUCCESS) << "loading " << path;
    return EnclavePtr(enclave);
}

Region regionOf(const JarnEnclave* enclave)
{
    Region region;
    EXPECT_EQ(jarnEnclaveMemoryRange(enclave, &region.base, &region.size), JARN_HOST_SUCCESS);
    return region;
}

MemoryCounters memoryCounters(JarnEnclave* enclave)
{
    ZuvRuntimeMemoryStats stats{};
    EXPECT_EQ(jarnEnclaveCall(enclave, ZUV_RUNTIME_CALL_MEMORY_STATS, &stats), CALL_SUCCESS);
    return MemoryCounters{stats.regionSize, stats.inUseBytes, stats.peakBytes, stats.liveAllocations};
}

Digest sha256Of(const std::uint8_t* data, std::size_t size)
{
    Digest digest{};
    unsigned int length = 0;
    EXPECT_EQ(EVP_Digest(data, size, digest.data(), &length, EVP_sha256(), nullptr), 1);
    return digest;
}

Digest sha256OfFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    EXPECT_TRUE(file) << path;
    // The extra parentheses keep this from being parsed as a function declaration.
    const Bytes bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return sha256Of(bytes.data(), bytes.size());
}

TargetInfo targetInfoFor(const Digest& measurement)
{
    TargetInfo target{};
    std::copy(measurement.begin(), measurement.end(), target.begin());
    return target;
}

Digest fromHex(const std::string& hex)
{
    Digest bytes{};
    // Needs both digits of a pair: "0aff" gives 0x0a, 0xff and thirty zero bytes, and a lone last
    // digit is dropped.
    for (std::size_t i = 0; i < bytes.size() && 2 * i + 1 < hex.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
    }
    return bytes;
}

std::size_t openFileDescriptors()
{
    const std::filesystem::directory_iterator entries("/proc/self/fd");
    // Listing the directory opens a descriptor that is counted too, so compare two results rather
    // than reading one as exact.
    return static_cast<std::size_t>(std::distance(begin(entries), end(entries)));
}

std::size_t imageCopyMappings()
{
    std::ifstream maps("/proc/self/maps");
    std::size_t count = 0;
    for (std::string line; std::getline(maps, line);) {
        // Counts lines, and one loaded copy can take several, so this is not the number of
        // enclaves.
        if (line.find("zuv-enclave-image") != std::string::npos) {
            ++count;
        }
    }
    return count;
}

} // namespace movra::zuv::testenclave
