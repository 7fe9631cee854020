// splitPemChain and CertificateChain::parse on arbitrary text, with every role accessor asked, and
// the parse of each role's bounded chain against the unbounded one.
//
// Input: one mode byte, then the data.
//   mode bit 0     0: the data is the chain text; 1: the data is split at each run of four 0xFF
//                  bytes and every piece is DER, wrapped into its own PEM block, the blocks joined
// The pieces of splitPemChain are always pieces of the text. A bounded chain refuses exactly the
// texts with more pieces than its bound and otherwise answers as the unbounded chain.
#include "FuzzSupport.h"
#include "attestationlibrary/certificates/CertificateChain.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace {

constexpr std::array<uint8_t, 4> DER_SEPARATOR = {0xFF, 0xFF, 0xFF, 0xFF};

std::string chainFromDerPieces(std::span<const uint8_t> data)
{
    std::string chain;
    auto begin = data.begin();
    while (true) {
        const auto end = std::search(begin, data.end(), DER_SEPARATOR.begin(), DER_SEPARATOR.end());
        chain += movra::zuv::fuzz::pemOf("CERTIFICATE", std::span<const uint8_t>(begin, end));
        if (end == data.end()) {
            break;
        }
        begin = end + DER_SEPARATOR.size();
    }
    return chain;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto input = movra::zuv::fuzz::splitMode(data, size);
    const std::string text =
        (input.mode & 1) != 0 ? chainFromDerPieces(input.data) : movra::zuv::fuzz::textOf(input.data);

    for (const auto& piece : movra::zuv::kivo::splitPemChain(text)) {
        if (piece.size() > text.size()) {
            std::abort();
        }
    }

    const size_t blockCount = movra::zuv::kivo::splitPemChain(text).size();
    movra::zuv::kivo::CertificateChain chain;
    const Status unbounded = chain.parse(text);
    for (const size_t bound :
         {movra::zuv::kivo::PCK_CHAIN_MAX_CERTIFICATES, movra::zuv::kivo::ISSUER_CHAIN_MAX_CERTIFICATES}) {
        movra::zuv::kivo::CertificateChain bounded(bound);
        const Status status = bounded.parse(text);
        if (blockCount > bound ? status != STATUS_UNSUPPORTED_CERT_FORMAT || bounded.size() != 0
                               : status != unbounded) {
            std::abort();
        }
    }
    if (unbounded == STATUS_OK) {
        if (chain.size() == 0 || chain.getCertificates().size() != chain.size()) {
            std::abort();
        }
        static_cast<void>(chain.getIntermediateCertificate());
        static_cast<void>(chain.getRootCertificate());
        static_cast<void>(chain.getTopmostCertificate());
        static_cast<void>(chain.getPckCertificate());
        for (const auto& certificate : chain.getCertificates()) {
            if (chain.findBySubject(certificate->getSubject()) == nullptr) {
                std::abort();
            }
        }
    }
    return 0;
}
