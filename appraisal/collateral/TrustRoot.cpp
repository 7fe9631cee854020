/*
 * Picks the trust anchor file, has it checked by readTrustAnchor and returns the text of its first
 * certificate block.
 */
#include "appraisal/collateral/TrustRoot.h"

#include "zuv/host/Files.hpp"
#include "zuv/host/TrustAnchor.hpp"

#include <string_view>

namespace movra::zuv::collateral {

namespace {

constexpr std::string_view PEM_BEGIN = "-----BEGIN CERTIFICATE-----";
constexpr std::string_view PEM_END = "-----END CERTIFICATE-----";

} // namespace

std::variant<std::string, TrustProblem> trustedRootPem(const std::filesystem::path& image,
                                                       const std::optional<std::filesystem::path>& rootCaFile)
{
    const std::filesystem::path file = rootCaFile ? *rootCaFile : host::trustAnchorPathFor(image);
    const host::TrustAnchor anchor = host::readTrustAnchor(file);
    if (!anchor.known) {
        return TrustProblem{"no trust anchor in " + file.string() + ": " + anchor.problem};
    }
    const auto bytes = host::readFileBytes(file);
    if (!bytes) {
        return TrustProblem{bytes.error().message};
    }
    const std::string text(bytes.value().begin(), bytes.value().end());
    const size_t begin = text.find(PEM_BEGIN);
    // The end marker is sought from the begin marker onwards, so a stray one earlier in the file
    // does not count. A missing begin marker carries npos into `end`, and one test covers both
    // cases.
    const size_t end = begin == std::string::npos ? begin : text.find(PEM_END, begin);
    if (end == std::string::npos) {
        return TrustProblem{file.string() + " holds no PEM certificate"};
    }
    // The end marker is 25 characters long: with begin at 10 and end at 1000, 1015 characters are
    // kept. Text around the block is dropped.
    return text.substr(begin, end + PEM_END.size() - begin) + "\n";
}

} // namespace movra::zuv::collateral
