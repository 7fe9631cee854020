#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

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
        for (const auto& entry : entries_) {
            if (const auto* typed = dynamic_cast<const Entry<T>*>(entry.get());
                typed != nullptr && typed->text == text) {
                return &typed->value;
            }
        }
        return nullptr;
    }

    // Keeps the value for the text.
    template <typename T>
    void keep(std::string_view text, T value)
    {
        entries_.push_back(std::make_unique<Entry<T>>(std::string(text), std::move(value)));
    }

private:
    struct EntryBase {
        virtual ~EntryBase() = default;
    };
    template <typename T>
    struct Entry : EntryBase {
        Entry(std::string entryText, T entryValue) : text(std::move(entryText)), value(std::move(entryValue)) {}
        std::string text;
        T value;
    };

    std::vector<std::unique_ptr<EntryBase>> entries_;
    ParseReuseScope* enclosing_;
};

} // namespace movra::zuv::tolm::parser
