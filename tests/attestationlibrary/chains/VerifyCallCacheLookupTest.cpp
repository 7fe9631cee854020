// VerifyCallCache's own lookups: digests tell inputs apart by their bytes and by how they are split
// into parts, each kind of value has its own entries, and a value kept first stays.
#include "attestationparsers/VerifyCallCache.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

using movra::zuv::tolm::parser::VerifyCallCache;

std::span<const uint8_t> bytesOf(std::string_view text)
{
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

TEST(VerifyCallCacheDigest, DiffersForEveryOtherInputOrSplit)
{
    VerifyCallCache cache;
    const auto reference = cache.digestOf({bytesOf("ab"), bytesOf("c")});
    ASSERT_TRUE(reference);
    EXPECT_EQ(cache.digestOf({bytesOf("ab"), bytesOf("c")}), reference) << "the same parts";
    struct Row {
        const char* name;
        std::initializer_list<std::span<const uint8_t>> parts;
    };
    const Row others[] = {
        {"the same bytes split elsewhere", {bytesOf("a"), bytesOf("bc")}},
        {"the same bytes as one part", {bytesOf("abc")}},
        {"an empty part added", {bytesOf("ab"), bytesOf("c"), bytesOf("")}},
        {"one byte changed", {bytesOf("ab"), bytesOf("d")}},
        {"parts swapped", {bytesOf("c"), bytesOf("ab")}},
    };
    for (const Row& row : others) {
        EXPECT_NE(cache.digestOf(row.parts), reference) << row.name;
    }
    EXPECT_EQ(cache.digestOf("abc"), cache.digestOf({bytesOf("abc")})) << "a text is one part";
}

struct Number {
    int value;
};

struct Name {
    std::string value;
};

// The number kept under the digest, or -1 when none is.
int numberAt(VerifyCallCache& cache, const VerifyCallCache::Digest& digest)
{
    const Number* found = cache.find<Number>(digest);
    return found != nullptr ? found->value : -1;
}

TEST(VerifyCallCacheEntries, AreFoundByKindAndDigestAndKeepTheFirstValue)
{
    VerifyCallCache cache;
    const auto one = cache.digestOf("one");
    const auto two = cache.digestOf("two");
    ASSERT_TRUE(one && two);
    EXPECT_EQ(cache.find<Number>(*one), nullptr) << "nothing kept yet";

    cache.keep(*one, Number{1});
    cache.keep(*one, Number{100});
    cache.keep(*two, Name{"two"});
    EXPECT_EQ(numberAt(cache, *one), 1) << "the value kept first stays";
    EXPECT_EQ(cache.find<Name>(*one), nullptr) << "another kind under the same digest";
    EXPECT_EQ(cache.find<Number>(*two), nullptr) << "the same kind under another digest";
    const Name* name = cache.find<Name>(*two);
    EXPECT_EQ(name != nullptr ? name->value : "", "two");

    // Many entries of one kind are each found under their own digest.
    std::vector<VerifyCallCache::Digest> digests;
    for (int index = 0; index < 1000; ++index) {
        digests.push_back(*cache.digestOf(std::to_string(index)));
        cache.keep(digests.back(), Number{index});
    }
    for (int index = 0; index < 1000; ++index) {
        EXPECT_EQ(numberAt(cache, digests[static_cast<size_t>(index)]), index);
    }
}

} // namespace
