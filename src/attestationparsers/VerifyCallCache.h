#pragma once

#include "attestationparsers/CrossCallCache.h"
#include "attestationparsers/SignedPartOf.h"
#include "opensslhelpers/OpensslTypes.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace movra::zuv::tolm::parser {

// What one verify call has already decoded or checked, so that the same input met again in the
// call (one PEM chain handed to several checks, the root certificate in every chain, a CRL
// signature checked by three checks) is not decoded or checked again. It is an object of the
// call, handed to what uses it; code given no cache decodes and checks everything anew.
//
// Entries are found by the kind of value and a key of the input, in constant time however many the
// call holds, and an entry is given back only for exactly the same input, so what it holds is what
// a new decode or check would give. Only successes are kept: a failed decode or check is made
// again each time it is asked for.
//
// Most values are found by the SHA-256 digest of their input: no copy of a whole signed part is
// made to find an entry, every key has the same small size, and two inputs share a key only if
// they collide in SHA-256, which no input can be made to do. A value decoded from a text of the
// collateral (a certificate, a CRL, a TCB information or a QE identity, a platform extension) and
// a signature check that passed, named by the bytes its outcome depends on, are instead found by
// those bytes themselves (findByText, keepByText): by a 64-bit hash of them and their length, then
// by comparing them in full with the copy kept beside the value, so that finding it hashes them
// once with a fast hash rather than with SHA-256, and a collision only costs a decode or a check. With a cross-call
// cache the hash is the one that cache keys with a secret of its own (see CrossCallCache); a value that needs the
// SHA-256 digest of its text (to name the checks of its signed parts) computes it once, when it is decoded, and keeps
// it.
//
// Given a CrossCallCache, the call also finds there what earlier calls kept, and keeps there what it
// decodes and what passes. Whatever the call finds, there or in its own entries, it holds until it
// ends, however the cross-call cache evicts meanwhile. The call claims one of that cache's fronts
// for its length, when one is free, and finds and keeps through it.
class VerifyCallCache {
public:
    using Digest = std::array<uint8_t, 32>;

    VerifyCallCache();
    explicit VerifyCallCache(CrossCallCache* acrossCalls);
    ~VerifyCallCache();
    VerifyCallCache(const VerifyCallCache&) = delete;
    VerifyCallCache& operator=(const VerifyCallCache&) = delete;

    // The SHA-256 digest of the parts one after the other, each preceded by its length (so that
    // different splits of the same bytes give different digests); nothing when the digest cannot
    // be computed, and then the caller neither looks up nor keeps.
    std::optional<Digest> digestOf(std::initializer_list<std::span<const uint8_t>> parts);
    std::optional<Digest> digestOf(std::string_view text);
    // The 64-bit hash under which a value decoded from the text is found in this call (and in the
    // cross-call cache, when there is one).
    uint64_t textHashOf(std::string_view text) const noexcept;

    // A value as it is kept by its text: the copy of the text it is compared with, and the value.
    template <typename T>
    struct KeptByText {
        std::string text;
        T value;
    };

    // The value of type T kept under the digest in this call or an earlier one, or null.
    template <typename T>
    const T* find(const Digest& digest)
    {
        const size_t index = shelfIndex<T>();
        if (index < shelves_.size() && shelves_[index]) {
            const auto& entries = static_cast<const Shelf<T>&>(*shelves_[index]).entries;
            if (const auto found = entries.find(digest); found != entries.end()) {
                return found->second.get();
            }
        }
        if (acrossCalls_ == nullptr) {
            return nullptr;
        }
        // What the call's front holds stays until the call ends: found there, it needs no shelf.
        if (front_ != nullptr) {
            if (const void* held = acrossCalls_->findInFront(*front_, index, digest)) {
                return static_cast<const T*>(held);
            }
        }
        std::shared_ptr<const T> kept = std::static_pointer_cast<const T>(acrossCalls_->find(index, digest, front_));
        if (!kept) {
            return nullptr;
        }
        const T* found = kept.get();
        makeShelfFor<T>().entries.try_emplace(digest, std::move(kept));
        return found;
    }

    // The value of type T decoded from exactly this text in this call or an earlier one, or null.
    template <typename T>
    const T* findByText(std::string_view text)
    {
        return findSharedByText<T>(text).get();
    }

    // The same value shared with the cache, which a caller may hold beyond the call: null, or the
    // value kept, not a copy of it.
    template <typename T>
    std::shared_ptr<const T> findSharedByText(std::string_view text)
    {
        const size_t index = shelfIndex<KeptByText<T>>();
        const uint64_t hash = textHashOf(text);
        if (index < shelves_.size() && shelves_[index]) {
            const auto& entries = static_cast<const TextShelf<T>&>(*shelves_[index]).entries;
            for (auto [candidate, end] = entries.equal_range(hash); candidate != end; ++candidate) {
                if (candidate->second->text == text) {
                    return {candidate->second, &candidate->second->value};
                }
            }
        }
        if (acrossCalls_ == nullptr) {
            return nullptr;
        }
        if (front_ != nullptr) {
            if (const std::shared_ptr<const void>* held = acrossCalls_->findInFrontByText(*front_, index, hash, text)) {
                return {*held, &static_cast<const KeptByText<T>*>(held->get())->value};
            }
        }
        std::shared_ptr<const KeptByText<T>> kept =
            std::static_pointer_cast<const KeptByText<T>>(acrossCalls_->findByText(index, hash, text, front_));
        if (!kept) {
            return nullptr;
        }
        std::shared_ptr<const T> found(kept, &kept->value);
        makeTextShelfFor<T>().entries.emplace(hash, std::move(kept));
        return found;
    }

    // Keeps the value decoded from the text under a copy of the text; a value kept before for the
    // same type and text stays, one for another text of the same hash stays beside it. With a
    // cross-call cache it is kept there too, counted as its own size and three times the text's
    // (the copy compared on a find, the value's own copy of its input and its decoded form).
    // Returns the value kept for the text, shared with the cache.
    template <typename T>
    std::shared_ptr<const T> keepByText(std::string_view text, T value)
    {
        const size_t index = shelfIndex<KeptByText<T>>();
        const uint64_t hash = textHashOf(text);
        auto& entries = makeTextShelfFor<T>().entries;
        for (auto [candidate, end] = entries.equal_range(hash); candidate != end; ++candidate) {
            if (candidate->second->text == text) {
                return {candidate->second, &candidate->second->value};
            }
        }
        auto shared = std::make_shared<const KeptByText<T>>(KeptByText<T>{std::string(text), std::move(value)});
        std::shared_ptr<const T> kept(shared, &shared->value);
        entries.emplace(hash, shared);
        if (acrossCalls_ != nullptr) {
            const std::string_view keptText = shared->text;
            acrossCalls_->keepByText(index, hash, keptText, std::move(shared),
                                     sizeof(KeptByText<T>) + 3 * keptText.size(), front_);
        }
        return kept;
    }

    // Keeps the value under the digest; a value kept before for the same type and digest stays.
    // With a cross-call cache it is kept there too, counted as its own
    // size and `inputBytes`, the size of what it was decoded from (its copies of that input and
    // the decoded form of it are each about as large).
    template <typename T>
    void keep(const Digest& digest, T value, size_t inputBytes = 0)
    {
        auto shared = std::make_shared<const T>(std::move(value));
        const auto [kept, added] = makeShelfFor<T>().entries.try_emplace(digest, shared);
        if (added && acrossCalls_ != nullptr) {
            acrossCalls_->keep(shelfIndex<T>(), digest, std::move(shared), sizeof(T) + 2 * inputBytes, front_);
        }
    }

    // Holds a value kept by its text for this call alone, never in the cross-call cache, without
    // copying it: for what every call is told (as keepInThisCall).
    template <typename T>
    void keepByTextInThisCall(std::shared_ptr<const KeptByText<T>> kept)
    {
        if (!kept) {
            return;
        }
        const uint64_t hash = textHashOf(kept->text);
        auto& entries = makeTextShelfFor<T>().entries;
        for (auto [candidate, end] = entries.equal_range(hash); candidate != end; ++candidate) {
            if (candidate->second->text == kept->text) {
                return;
            }
        }
        entries.emplace(hash, std::move(kept));
    }

    // Keeps the value under the digest for this call alone, never in the cross-call cache: for what
    // the call is told rather than finds (a check made once for the image, which every call is told
    // of and which need not take a cross-call shard's lock in each of them).
    template <typename T>
    void keepInThisCall(const Digest& digest, T value)
    {
        makeShelfFor<T>().entries.try_emplace(digest, std::make_shared<const T>(std::move(value)));
    }

    // The cross-call cache this call uses, or null.
    CrossCallCache* acrossCalls() const noexcept { return acrossCalls_; }

private:
    struct DigestHash {
        size_t operator()(const Digest& digest) const noexcept
        {
            // The digest is uniformly distributed already: any eight of its bytes are a hash.
            size_t hash = 0;
            std::memcpy(&hash, digest.data(), sizeof hash);
            return hash;
        }
    };
    struct ShelfBase {
        virtual ~ShelfBase() = default;
    };
    template <typename T>
    struct Shelf : ShelfBase {
        std::unordered_map<Digest, std::shared_ptr<const T>, DigestHash> entries;
    };
    struct TextHashHash {
        size_t operator()(uint64_t hash) const noexcept { return hash; }
    };
    template <typename T>
    struct TextShelf : ShelfBase {
        std::unordered_multimap<uint64_t, std::shared_ptr<const KeptByText<T>>, TextHashHash> entries;
    };

    // Each kind of value has a shelf of its own, found by a small index fixed per type for the
    // process, so that finding a shelf is one array access and no cast is checked at run time.
    static size_t nextShelfIndex() noexcept;
    template <typename T>
    static size_t shelfIndex() noexcept
    {
        static const size_t index = nextShelfIndex();
        return index;
    }
    template <typename T>
    Shelf<T>& makeShelfFor()
    {
        const size_t index = shelfIndex<T>();
        if (index >= shelves_.size()) {
            shelves_.resize(index + 1);
        }
        if (!shelves_[index]) {
            shelves_[index] = std::make_unique<Shelf<T>>();
        }
        return static_cast<Shelf<T>&>(*shelves_[index]);
    }
    template <typename T>
    TextShelf<T>& makeTextShelfFor()
    {
        const size_t index = shelfIndex<KeptByText<T>>();
        if (index >= shelves_.size()) {
            shelves_.resize(index + 1);
        }
        if (!shelves_[index]) {
            shelves_[index] = std::make_unique<TextShelf<T>>();
        }
        return static_cast<TextShelf<T>&>(*shelves_[index]);
    }

    CrossCallCache* acrossCalls_ = nullptr;
    // The front of acrossCalls_ this call holds, or null.
    CrossCallCache::Front* front_ = nullptr;
    std::vector<std::unique_ptr<ShelfBase>> shelves_;
    openssl::EvpMdPtr sha256_;
    openssl::EvpMdCtxPtr digestContext_;
};

} // namespace movra::zuv::tolm::parser
