#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>

namespace movra::zuv::tolm::parser {

// Parse results kept for the lifetime of one scope on one thread, so that a call which hands the
// same text to several parsers (one PEM chain to several entry points, say) decodes it once (and
// builds each public key from the same bytes once). A
// result is found again only for exactly the same text, so a reused result is the one a new parse
// would give: what the parsers keep does not depend on the reference time (certificate and CRL
// times are converted to exact seconds since the epoch whatever it is). Only successful parses are
// kept; failures are parsed (and thrown) anew every time. Outside every scope nothing is kept.
class ParseReuseScope {
public:
    // Makes this scope the thread's active one until it ends (an enclosing scope is restored then).
    ParseReuseScope();
    ~ParseReuseScope();
    ParseReuseScope(const ParseReuseScope&) = delete;
    ParseReuseScope& operator=(const ParseReuseScope&) = delete;

    // The thread's active scope, or null.
    static ParseReuseScope* active() noexcept;

    // The value kept for the text, or null.
    template <typename T>
    const T* find(std::string_view text) const
    {
        const auto found = entries_.find(KeyView{typeid(T), text});
        return found != entries_.end() ? &static_cast<const Entry<T>&>(*found->second).value : nullptr;
    }

    // Keeps the value for the text; a value kept before for the same type and text stays.
    template <typename T>
    void keep(std::string_view text, T value)
    {
        if (find<T>(text) == nullptr) {
            entries_.emplace(Key{typeid(T), std::string(text)}, std::make_unique<Entry<T>>(std::move(value)));
        }
    }

private:
    struct EntryBase {
        virtual ~EntryBase() = default;
    };
    template <typename T>
    struct Entry : EntryBase {
        explicit Entry(T entryValue) : value(std::move(entryValue)) {}
        T value;
    };

    // Entries are found by the type of the value and the exact text, in constant time, so that a
    // call which keeps many values does not pay for each lookup with a scan of all of them.
    struct Key {
        std::type_index type;
        std::string text;
    };
    struct KeyView {
        std::type_index type;
        std::string_view text;
    };
    struct KeyHash {
        using is_transparent = void;
        size_t operator()(const KeyView& key) const noexcept
        {
            return std::hash<std::string_view>{}(key.text) ^ (key.type.hash_code() * 0x9e3779b97f4a7c15ULL);
        }
        size_t operator()(const Key& key) const noexcept { return (*this)(KeyView{key.type, key.text}); }
    };
    struct KeyEqual {
        using is_transparent = void;
        static KeyView view(const Key& key) { return {key.type, key.text}; }
        static KeyView view(const KeyView& key) { return key; }
        template <typename A, typename B>
        bool operator()(const A& a, const B& b) const noexcept
        {
            const KeyView left = view(a);
            const KeyView right = view(b);
            return left.type == right.type && left.text == right.text;
        }
    };

    std::unordered_map<Key, std::unique_ptr<EntryBase>, KeyHash, KeyEqual> entries_;
    ParseReuseScope* enclosing_;
};

} // namespace movra::zuv::tolm::parser
