// Counts the allocations OpenSSL makes in this test program, the loaded enclave image's included
// (it calls the same shared libcrypto): a measure of work that a busy or a slow machine does not
// change. Decoding a certificate takes a dozen or more of them, so a step that decodes every block
// of a text shows as a count that grows with the text.
//
// OpenSSL takes memory functions only before its first allocation, so they are installed by a
// constructor that runs before the program's other static initializers. Including this header is
// enough; a test checks opensslAllocationsAreCounted() before it reads a count.
#pragma once

#include <openssl/crypto.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>

namespace movra::zuv::testsupport {

namespace detail {

inline std::atomic<std::uint64_t> opensslAllocations{0};
inline std::atomic<bool> opensslAllocationsInstalled{false};

inline void* countedMalloc(std::size_t size, const char* /*file*/, int /*line*/)
{
    opensslAllocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size);
}

inline void* countedRealloc(void* block, std::size_t size, const char* /*file*/, int /*line*/)
{
    // As OpenSSL's own: no block is a new allocation, a size of 0 a release.
    if (block == nullptr) {
        opensslAllocations.fetch_add(1, std::memory_order_relaxed);
    }
    if (size == 0) {
        std::free(block);
        return nullptr;
    }
    return std::realloc(block, size);
}

inline void countedFree(void* block, const char* /*file*/, int /*line*/)
{
    std::free(block);
}

// Priority 101, the first one free for programs: before every ordinary static initializer.
[[gnu::constructor(101)]] inline void installOpensslAllocationCounter()
{
    if (!opensslAllocationsInstalled.load()) {
        opensslAllocationsInstalled.store(CRYPTO_set_mem_functions(countedMalloc, countedRealloc, countedFree) == 1);
    }
}

} // namespace detail

// Whether OpenSSL's allocations in this program go through the counter.
inline bool opensslAllocationsAreCounted()
{
    return detail::opensslAllocationsInstalled.load();
}

// The OpenSSL allocations made, by any thread, while the work ran.
inline std::uint64_t opensslAllocationsDuring(const std::function<void()>& work)
{
    const std::uint64_t before = detail::opensslAllocations.load();
    work();
    return detail::opensslAllocations.load() - before;
}

} // namespace movra::zuv::testsupport
