// One PEM certificate written many times over, each copy a different text of the same certificate,
// so that no decoder can recognise a copy it has decoded before and skip the work.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace movra::zuv::testsupport {

// The copies one after the other. Copy i ends line k with "\r\n" where bit k of i is set, with "\n"
// elsewhere: a PEM reader takes both, and no two copies are the same text. Throws when the
// certificate has too few lines for that many different copies.
inline std::string distinctPemCopies(std::string_view pem, size_t copies)
{
    std::vector<std::string_view> lines;
    for (size_t start = 0; start < pem.size();) {
        const size_t end = pem.find('\n', start);
        const size_t next = end == std::string_view::npos ? pem.size() : end + 1;
        std::string_view line = pem.substr(start, next - start);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        start = next;
    }
    if (lines.size() < 64 && copies > (size_t{1} << lines.size())) {
        throw std::invalid_argument("the certificate has too few lines for that many different copies");
    }
    std::string text;
    text.reserve((pem.size() + lines.size()) * copies);
    for (size_t copy = 0; copy < copies; ++copy) {
        for (size_t k = 0; k < lines.size(); ++k) {
            text += lines[k];
            text += ((copy >> k) & 1) != 0 ? "\r\n" : "\n";
        }
    }
    return text;
}

} // namespace movra::zuv::testsupport
