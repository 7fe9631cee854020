/*
 * Reads a list of PEM key files into one PublishedKeys value: the private key to sign with, from
 * the first file, and the public key of every file in the order given. The first failure ends the
 * whole call, and the JSON texts are built once, from the finished list.
 */
#include "PublishedKeys.h"

#include "zuv/appraisal/Ear.hpp"
#include "zuv/host/Files.hpp"

#include <algorithm>

namespace movra::zuv::verifyd {

namespace {

host::Error aboutFile(const std::filesystem::path& file, const host::Error& error)
{
    return host::Error{error.kind, error.code, file.string() + ": " + error.message};
}

} // namespace

host::Result<PublishedKeys> readPublishedKeys(std::span<const std::filesystem::path> files) noexcept
{
    try {
        PublishedKeys published;
        for (const std::filesystem::path& file : files) {
            const auto bytes = host::readFileBytes(file);
            if (!bytes.ok()) {
                return bytes.error();
            }
            std::string pem(bytes.value().begin(), bytes.value().end());
            auto key = appraisal::readEarPublicKey(pem);
            std::shared_ptr<const appraisal::EarSigningKey> signing;
            // signingKey is set once the first file has passed every check, and a failure returns,
            // so this branch runs for the first file only.
            if (!published.signingKey) {
                auto usable = appraisal::EarSigningKey::read(pem);
                if (!usable.ok()) {
                    return aboutFile(file, key.ok() ? host::Error{host::ErrorKind::InvalidArgument, 0,
                                                                  "a public key; the first --signing-key signs the "
                                                                  "results and must be a private key"}
                                                    : usable.error());
                }
                signing = std::move(usable).value();
            }
            if (!key.ok()) {
                return aboutFile(file, key.error());
            }
            const auto same = std::find(published.keys.begin(), published.keys.end(), key.value());
            if (same != published.keys.end()) {
                // Each earlier file added one key, in order, so the match's index is also its
                // file's: keys[1] came from files[1].
                const std::filesystem::path& first = files[static_cast<size_t>(same - published.keys.begin())];
                return aboutFile(file, host::Error{host::ErrorKind::InvalidArgument, 0,
                                                   "the same key as " + first.string() + " (kid " + same->kid + ")"});
            }
            published.keys.push_back(std::move(key).value());
            if (!published.signingKey) {
                published.signingKey = std::move(signing);
            }
        }
        published.jwkSet = appraisal::jwkSetJson(published.keys);
        // Without files there is no front() to read, and signingJwk stays unset.
        if (!published.keys.empty()) {
            published.signingJwk = appraisal::publicJwkJson(published.keys.front());
        }
        return published;
    } catch (...) {
        // An exception leaving a noexcept function would end the process, and the strings and
        // vectors above can throw.
        return host::Error{host::ErrorKind::OutOfMemory, 0, "out of memory"};
    }
}

} // namespace movra::zuv::verifyd
