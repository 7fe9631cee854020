#include "attestationlibrary/certificates/CertificateChain.h"

#include "attestationparsers/ParserExceptions.h"
#include "attestationparsers/VerifyCallCache.h"
#include "attestationparsers/x509/CertificateConstants.h"

#include <algorithm>
#include <array>
#include <functional>
#include <string_view>
#include <unordered_set>

namespace movra::zuv::kivo {

namespace {

using tolm::parser::FormatException;
using tolm::parser::InvalidExtensionException;
namespace x509 = tolm::parser::x509;

constexpr std::string_view BEGIN_MARKER = "-----BEGIN CERTIFICATE-----";
constexpr std::string_view END_MARKER = "-----END CERTIFICATE-----";

// Goes by position alone, because a certificate that failed to decode has no names to ask. The
// text is expected to run from the root down: in a chain of three, position 0 is the root, 1 the
// intermediate CA and 2 the PCK certificate.
Status missingExtensionStatus(size_t position, size_t blockCount)
{
    if (position == 0) {
        return STATUS_ROOT_CA_INVALID_EXTENSIONS;
    }
    if (position == 1) {
        // The second certificate signs the document in a chain of two, and is an intermediate CA
        // in any other.
        return blockCount == 2 ? STATUS_TCB_SIGNING_CERT_INVALID_EXTENSIONS : STATUS_INTERMEDIATE_CA_INVALID_EXTENSIONS;
    }
    return STATUS_PCK_CERT_INVALID_EXTENSIONS;
}

// Compares names only; the signature is not checked here.
bool isSelfIssued(const Certificate& certificate)
{
    return certificate.getSubject() == certificate.getIssuer();
}

// The texts that DistinguishedName equality compares: common name, country, organisation, locality
// and state. Views into a name that outlives the key.
using NameKey = std::array<std::string_view, 5>;

// The fields must stay those that DistinguishedName equality uses. Otherwise the set lookup in
// classify and the direct comparison in isSelfIssued could disagree on whether two names are
// equal.
NameKey nameKey(const DistinguishedName& name)
{
    return {name.getCommonName(), name.getCountryName(), name.getOrganizationName(), name.getLocalityName(),
            name.getStateName()};
}

// Lets names be looked up in a hash set. Two keys with the same hash are still told apart by the
// comparison of the arrays, so a collision costs time but not correctness.
struct NameKeyHash {
    size_t operator()(const NameKey& key) const noexcept
    {
        size_t hash = 0;
        for (const std::string_view text : key) {
            // The usual hash_combine mix.
            hash ^= std::hash<std::string_view>{}(text) + 0x9e3779b97f4a7c15ULL + (hash << 6) + (hash >> 2);
        }
        return hash;
    }
};

} // namespace

// Returns views into pemChain, so the text must outlive them. Empty text, or text without both
// markers, gives no blocks.
std::vector<std::string_view> findPemBlocks(std::string_view pemChain, size_t maximumBlocks)
{
    std::vector<std::string_view> blocks;
    if (pemChain.empty()) {
        return blocks;
    }
    size_t begin = pemChain.find(BEGIN_MARKER);
    size_t end = pemChain.find(END_MARKER);
    if (begin == std::string_view::npos || end == std::string_view::npos) {
        return blocks;
    }
    // Allows one block more than the maximum, so the caller can see that the limit was passed.
    // With a maximum of 3 and ten certificates, it stops at 4 blocks.
    while (blocks.size() <= maximumBlocks) {
        // There is always a '-' at or before the current end marker, so this finds one.
        begin = std::min(pemChain.find('-', begin), pemChain.size());
        const size_t afterEnd = end + END_MARKER.size();
        // An end marker before the first begin marker leaves afterEnd behind begin: take the rest.
        const std::string_view piece =
            afterEnd < begin ? pemChain.substr(begin) : pemChain.substr(begin, afterEnd - begin);
        // Drops a piece that ends in an end marker but has no begin marker.
        if (piece.find(BEGIN_MARKER) != std::string_view::npos) {
            blocks.push_back(piece);
        }
        // Searching from behind the current marker moves the loop forward. When no end marker is
        // left, the remaining text is not made into a block.
        end = pemChain.find(END_MARKER, afterEnd);
        if (end == std::string_view::npos) {
            break;
        }
        begin = afterEnd;
    }
    return blocks;
}

std::vector<std::string> splitPemChain(const std::string& pemChain)
{
    // The views are copied into strings on return, so the result does not depend on the argument's
    // lifetime.
    const std::vector<std::string_view> views = findPemBlocks(pemChain, ANY_NUMBER_OF_CERTIFICATES);
    return {views.begin(), views.end()};
}

CertificateChain::CertificateChain(size_t maximumCertificates) : maximumCertificates_(maximumCertificates) {}

Status CertificateChain::parse(const std::string& pemChain, tolm::parser::VerifyCallCache* cache)
{
    return parseText(pemChain, cache);
}

Status CertificateChain::parseText(std::string_view pemChain, tolm::parser::VerifyCallCache* cache)
{
    const std::vector<std::string_view> blocks = findPemBlocks(pemChain, maximumCertificates_);
    if (blocks.size() > maximumCertificates_) {
        return STATUS_UNSUPPORTED_CERT_FORMAT;
    }
    certificates_.reserve(blocks.size());
    for (const std::string_view block : blocks) {
        const size_t position = certificates_.size();
        std::shared_ptr<const Certificate> certificate;
        try {
            certificate = Certificate::shared(block, cache);
        } catch (const FormatException&) {
            return STATUS_UNSUPPORTED_CERT_FORMAT;
        } catch (const InvalidExtensionException&) {
            return missingExtensionStatus(position, blocks.size());
        }
        if (isSelfIssued(*certificate)) {
            root_ = certificate;
        }
        certificates_.push_back(std::move(certificate));
    }
    return classify(cache);
}

namespace {

// The PCK certificate read from the certificate; with a cache, the one kept for the same PEM text,
// byte for byte, when there is one, and one read anew is kept.
std::shared_ptr<const PckCertificate> pckCertificateOf(const Certificate& certificate,
                                                       tolm::parser::VerifyCallCache* cache)
{
    if (cache == nullptr) {
        return std::make_shared<const PckCertificate>(certificate, cache);
    }
    if (std::shared_ptr<const PckCertificate> kept = cache->findSharedByText<PckCertificate>(certificate.pemText())) {
        return kept;
    }
    return cache->keepByText(certificate.pemText(), PckCertificate(certificate, cache));
}

} // namespace

Status CertificateChain::classify(tolm::parser::VerifyCallCache* cache)
{
    // P issues another certificate Q when Q names P's subject as its issuer and Q's subject differs
    // from P's; with Q's issuer equal to P's subject, that is: Q is not self-issued. So the names
    // of the issuers of the certificates that are not self-issued tell in one pass which
    // certificates issue another.
    std::unordered_set<NameKey, NameKeyHash> issuersOfOthers;
    issuersOfOthers.reserve(certificates_.size());
    for (const auto& certificate : certificates_) {
        if (!isSelfIssued(*certificate)) {
            issuersOfOthers.insert(nameKey(certificate->getIssuer()));
        }
    }
    for (const auto& candidate : certificates_) {
        if (!issuersOfOthers.contains(nameKey(candidate->getSubject()))) {
            topmost_ = candidate;
        }
        if (candidate->getSubject().getCommonName().find(x509::PCK_CERT_CN_PHRASE) != std::string::npos) {
            try {
                pckCertificate_ = pckCertificateOf(*candidate, cache);
            } catch (const FormatException&) {
                return STATUS_UNSUPPORTED_CERT_FORMAT;
            } catch (const InvalidExtensionException&) {
                return STATUS_PCK_CERT_INVALID_EXTENSIONS;
            }
        }
    }
    return certificates_.empty() ? STATUS_UNSUPPORTED_CERT_FORMAT : STATUS_OK;
}

size_t CertificateChain::size() const
{
    return certificates_.size();
}

// Gives the first match in text order, or null if no subject is equal.
std::shared_ptr<const Certificate> CertificateChain::findBySubject(const DistinguishedName& subject) const
{
    const auto found = std::find_if(certificates_.begin(), certificates_.end(),
                                    [&](const auto& certificate) { return certificate->getSubject() == subject; });
    return found != certificates_.end() ? *found : nullptr;
}

std::shared_ptr<const Certificate> CertificateChain::getIntermediateCertificate() const
{
    // The self-issued test keeps out a root whose common name also contains the CA phrase. The
    // first match is returned.
    const auto found = std::find_if(certificates_.begin(), certificates_.end(), [](const auto& certificate) {
        return !isSelfIssued(*certificate) && x509::commonNameContains(certificate->getSubject(), x509::CA_CN_PHRASE);
    });
    return found != certificates_.end() ? *found : nullptr;
}

std::shared_ptr<const Certificate> CertificateChain::getRootCertificate() const
{
    // Null when no certificate in the chain is self-issued.
    return root_;
}

std::shared_ptr<const Certificate> CertificateChain::getTopmostCertificate() const
{
    return topmost_;
}

std::shared_ptr<const PckCertificate> CertificateChain::getPckCertificate() const
{
    return pckCertificate_;
}

std::vector<std::shared_ptr<const Certificate>> CertificateChain::getCertificates() const
{
    // Copies the list in text order; the certificates themselves are shared and stay alive after
    // the chain is gone.
    return certificates_;
}

} // namespace movra::zuv::kivo
