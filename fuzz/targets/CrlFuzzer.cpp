// The CRL decoding (each reader on its own) and CrlStore::parse.
//
// Input: one mode byte, then the data.
//   mode bit 0     0: the data is the PEM text; 1: the data is DER, wrapped into an "X509 CRL" PEM
//                  block here so that the mutations reach the ASN.1 decoding
//   mode bits 1-2  the check time the store's expiry is asked at (FuzzSupport.h, CHECK_TIMES)
// Every reader runs even when an earlier one failed; only pckparser::FormatException may leave them.
// A stored CRL is also asked whether it revokes a fixed certificate. The fast CRL decoder must
// decline the text or give exactly the full decoder's fields, and the store's signature check must
// answer as X509_CRL_verify, with the keys of the build's sample CAs (whose CRLs are among the
// seeds) and with another key; a difference traps.
#include "FuzzSupport.h"
#include "SampleFiles.h"
#include "attestationlibrary/src/pckparser/CrlDecoding.h"
#include "attestationlibrary/src/pckparser/crlstore/CrlStore.h"
#include "testpki/KeyPair.h"
#include "testpki/checks/CrlDecoderComparison.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

namespace pckparser = movra::zuv::kivo::pckparser;

// The sample root CA's and both sample PCK CAs' keys, and one key that signed nothing, as
// certificate key bytes.
const std::vector<std::vector<uint8_t>>& comparisonKeys()
{
    static const std::vector<std::vector<uint8_t>> keys = [] {
        std::vector<std::vector<uint8_t>> bytes;
        for (const char* name : {"root_ca.key.pem", "pck_platform_ca.key.pem", "pck_processor_ca.key.pem"}) {
            bytes.push_back(movra::zuv::testpki::KeyPair::fromPrivateKeyPem(
                                movra::zuv::fuzz::readSampleFile(ZUV_SAMPLE_DIR "/keys", name))
                                .publicKeyUncompressed());
        }
        bytes.push_back(movra::zuv::testpki::KeyPair::generate().publicKeyUncompressed());
        return bytes;
    }();
    return keys;
}

template <typename Reader>
void readQuietly(Reader reader)
{
    try {
        reader();
    } catch (const pckparser::FormatException&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto input = movra::zuv::fuzz::splitMode(data, size);
    const std::string pem =
        (input.mode & 1) != 0 ? movra::zuv::fuzz::pemOf("X509 CRL", input.data) : movra::zuv::fuzz::textOf(input.data);
    const int64_t checkTime = movra::zuv::fuzz::checkTimeFor(static_cast<uint8_t>(input.mode >> 1));

    const movra::zuv::testpki::CrlDecoderComparison comparison =
        movra::zuv::testpki::compareCrlDecoders(pem, comparisonKeys());
    if (!comparison.mismatch.empty()) {
        std::fprintf(stderr, "CRL decoders disagree: %s\n", comparison.mismatch.c_str());
        __builtin_trap();
    }

    movra::zuv::openssl::X509CrlPtr crl;
    try {
        crl = pckparser::parseCrlPem(pem);
    } catch (const pckparser::FormatException&) {
    }
    if (crl) {
        const X509_CRL& decoded = *crl;
        readQuietly([&] { static_cast<void>(pckparser::readCrlIssuer(decoded)); });
        readQuietly([&] { static_cast<void>(pckparser::readCrlValidity(decoded)); });
        readQuietly([&] { static_cast<void>(pckparser::readCrlExtensions(decoded)); });
        readQuietly([&] { static_cast<void>(pckparser::readRevokedEntries(decoded)); });
        readQuietly([&] { static_cast<void>(pckparser::readCrlSignature(decoded)); });
        readQuietly([&] { static_cast<void>(pckparser::readCrlNumber(decoded)); });
    }

    pckparser::CrlStore store;
    if (store.parse(pem)) {
        static_cast<void>(store.isExpired(checkTime));
        static_cast<void>(store.getCrl());
        const movra::zuv::tolm::parser::x509::Certificate empty;
        static_cast<void>(store.isRevoked(empty));
    }
    return 0;
}
