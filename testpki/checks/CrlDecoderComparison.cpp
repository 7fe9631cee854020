/*
 * Checks the fast CRL decoder and CrlStore against the full decoder for one PEM text, in stages
 * that each depend on the one before: fast fields, store fields, the store's signed part, then
 * signature checks with each key. The first difference ends the comparison and is reported as the
 * mismatch. The full decoder's fields and its X509_CRL serve as the reference throughout. All
 * stages use the thread's OpenSSL error queue, which is drained after each decoder so that codes
 * are not credited to the wrong one.
 */
#include "testpki/checks/CrlDecoderComparison.h"

#include "attestationlibrary/src/pckparser/CrlDecoding.h"
#include "attestationlibrary/src/pckparser/CrlFastDecoding.h"
#include "attestationlibrary/src/pckparser/crlstore/CrlStore.h"
#include "attestationlibrary/verifiers/CommonVerifier.h"
#include "attestationlibrary/verifiers/SignaturePrimitives.h"
#include "attestationparsers/VerifyCallCache.h"

#include <openssl/err.h>

#include <exception>
#include <optional>

namespace movra::zuv::testpki {

namespace {

namespace pckparser = kivo::pckparser;

// Empties the thread's queue, oldest code first, until ERR_get_error gives 0. Comparing two
// results therefore compares the order of the codes too.
std::vector<unsigned long> takeErrorQueue()
{
    std::vector<unsigned long> codes;
    while (const unsigned long code = ERR_get_error()) {
        codes.push_back(code);
    }
    return codes;
}

// The fields that differ ("" when none does); signedPart takes no part.
std::string differences(const pckparser::CrlFields& actual, const pckparser::CrlFields& expected)
{
    std::string fields;
    const auto check = [&](bool same, const char* name) {
        if (!same) {
            fields += fields.empty() ? name : std::string(", ") + name;
        }
    };
    check(actual.issuer == expected.issuer, "issuer");
    check(actual.issuer.raw == expected.issuer.raw, "printed issuer");
    check(actual.validity == expected.validity, "validity");
    check(actual.extensions == expected.extensions, "extensions");
    check(actual.revokedList == expected.revokedList, "revoked entries");
    check(actual.signature == expected.signature, "signature");
    check(actual.crlNumber == expected.crlNumber, "CRL number");
    return fields;
}

// Collects the store's getters into the struct the decoders fill, so that differences() serves
// both comparisons. signedPart is not filled; the store's signed part is checked on its own
// through getSignedCrl().
pckparser::CrlFields storeFields(const pckparser::CrlStore& store)
{
    pckparser::CrlFields fields;
    fields.issuer = store.getIssuer();
    fields.validity = store.getValidity();
    fields.extensions = store.getExtensions();
    fields.revokedList = store.getRevokedList();
    fields.signature = store.getSignature();
    fields.crlNumber = store.getCrlNumber();
    return fields;
}

// A key that cannot be built from the bytes counts as "does not verify", and so does every
// X509_CRL_verify result other than 1, which covers 0 for a wrong signature and negative values
// for errors. The queue is cleared because a failed check leaves codes on it.
bool opensslVerifies(const X509_CRL& crl, const std::vector<uint8_t>& keyBytes)
{
    const auto key = kivo::publicKeyFromCertificateBytes(keyBytes);
    // X509_CRL_verify does not change the CRL; it only lacks a const parameter.
    const bool verified = key && X509_CRL_verify(const_cast<X509_CRL*>(&crl), key->get()) == 1;
    ERR_clear_error();
    return verified;
}

// Where the store's signature checks differ from X509_CRL_verify on the full decoder's CRL.
std::string signatureDifferences(const pckparser::CrlStore& store, const X509_CRL& full,
                                 const std::vector<std::vector<uint8_t>>& keys)
{
    for (size_t index = 0; index < keys.size(); ++index) {
        const bool expected = opensslVerifies(full, keys[index]);
        const std::string which = " with key " + std::to_string(index);
        if (kivo::verifyCrlWithCertificateKey(store, keys[index]) != expected) {
            return "the store's signature check differs from X509_CRL_verify" + which;
        }
        {
            // A new cache for each key: the first call meets it empty and the second meets what
            // the first left there, so both the computed and the remembered answer are held
            // against OpenSSL's.
            tolm::parser::VerifyCallCache cache;
            if (kivo::verifyCrlWithCertificateKey(store, keys[index], &cache) != expected ||
                kivo::verifyCrlWithCertificateKey(store, keys[index], &cache) != expected) {
                return "the store's remembered signature check differs from X509_CRL_verify" + which;
            }
        }
        // The store's own X509_CRL must behave like the full decoder's, whichever decoder filled
        // the store.
        if (opensslVerifies(store.getCrl(), keys[index]) != expected) {
            return "X509_CRL_verify on the store's CRL differs" + which;
        }
    }
    return {};
}

} // namespace

CrlDecoderComparison compareCrlDecoders(const std::string& pem, const std::vector<std::vector<uint8_t>>& keys)
{
    CrlDecoderComparison comparison;
    // Codes left by the caller's earlier OpenSSL calls would otherwise be counted as the fast
    // decoder's.
    ERR_clear_error();
    std::optional<pckparser::CrlFields> fast;
    try {
        fast = pckparser::decodeCrlFast(pem);
    } catch (const std::exception& exception) {
        comparison.mismatch = std::string("the fast decoder throws: ") + exception.what();
        return comparison;
    }
    const std::vector<unsigned long> fastErrors = takeErrorQueue();

    // Declared outside the try block because the signature checks at the end still need the parsed
    // CRL.
    openssl::X509CrlPtr crl;
    std::optional<pckparser::CrlFields> full;
    try {
        crl = pckparser::parseCrlPem(pem);
        // If parsing succeeds and reading the fields throws, crl is set while full stays empty.
        // Success is therefore judged by full, not by crl.
        full = pckparser::readCrlFields(*crl);
    } catch (const pckparser::FormatException&) {
    }
    const std::vector<unsigned long> fullErrors = takeErrorQueue();
    comparison.fastTaken = fast.has_value();
    comparison.fullDecoded = full.has_value();

    // When the fast decoder declines, its error codes are not compared and the store is checked
    // next.
    if (fast) {
        if (!full) {
            comparison.mismatch = "the fast decoder gives fields where the full decoder fails";
            return comparison;
        }
        if (std::string fields = differences(*fast, *full); !fields.empty()) {
            comparison.mismatch = "fast decoder: fields differ: " + fields;
            return comparison;
        }
        if (fastErrors != fullErrors) {
            comparison.mismatch = "fast decoder: leaves other errors on the OpenSSL error queue";
            return comparison;
        }
        // The full decoder's signedPart is not used as a reference, so the only demand here is
        // that the fast decoder supplied one.
        if (fast->signedPart.empty()) {
            comparison.mismatch = "fast decoder: no signed part";
            return comparison;
        }
    }

    pckparser::CrlStore store;
    const bool parsed = store.parse(pem);
    // The store's codes are dropped without being compared; draining them only keeps them out of
    // the later steps.
    takeErrorQueue();
    if (parsed != comparison.fullDecoded) {
        comparison.mismatch = parsed ? "the store parses what the full decoder fails on"
                                     : "the store fails on what the full decoder decodes";
        return comparison;
    }
    // Both the store and the full decoder failed, which is agreement. Without fields or a CRL
    // there is nothing further to compare, and mismatch stays empty.
    if (!parsed) {
        return comparison;
    }
    if (std::string fields = differences(storeFields(store), *full); !fields.empty()) {
        comparison.mismatch = "store: fields differ: " + fields;
        return comparison;
    }
    const std::optional<pckparser::CrlStore::SignedCrl> signedCrl = store.getSignedCrl();
    if (signedCrl.has_value() != comparison.fastTaken) {
        comparison.mismatch = "store: keeps a signed part exactly when the fast decoder does not take the text";
        return comparison;
    }
    // The store parsed, so the full decoder succeeded as well and crl is not null here.
    comparison.mismatch = signatureDifferences(store, *crl, keys);
    return comparison;
}

} // namespace movra::zuv::testpki
