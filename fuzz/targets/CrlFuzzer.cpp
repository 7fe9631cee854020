// The CRL decoding (each reader on its own) and CrlStore::parse.
//
// Input: one mode byte, then the data.
//   mode bit 0     0: the data is the PEM text; 1: the data is DER, wrapped into an "X509 CRL" PEM
//                  block here so that the mutations reach the ASN.1 decoding
//   mode bits 1-2  the verification library's check time (FuzzSupport.h, CHECK_TIMES)
// Every reader runs even when an earlier one failed; only pckparser::FormatException may leave them.
// A stored CRL is also asked whether it revokes a fixed certificate.
#include "FuzzSupport.h"
#include "attestationlibrary/CheckTime.h"
#include "attestationlibrary/src/pckparser/CrlDecoding.h"
#include "attestationlibrary/src/pckparser/crlstore/CrlStore.h"

#include <cstdlib>

namespace {

namespace pckparser = movra::zuv::kivo::pckparser;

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
    movra::zuv::kivo::resolveCheckTime(&checkTime);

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
