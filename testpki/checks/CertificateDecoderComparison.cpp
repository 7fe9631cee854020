/*
 * Decodes one PEM text with the fast decoder, the full decoder and the Certificate constructor,
 * and describes the first disagreement, with the full decoder as the reference. Each run is
 * reduced to an Outcome: a certificate or an exception text, plus the OpenSSL error codes left
 * behind. The three runs share OpenSSL's per-thread error queue, so it is emptied after each
 * decode and before the next one starts.
 */
#include "testpki/checks/CertificateDecoderComparison.h"

#include "attestationparsers/ParserExceptions.h"
#include "attestationparsers/x509/CertificateDecoding.h"

#include <openssl/err.h>

#include <algorithm>
#include <exception>
#include <optional>
#include <vector>

namespace movra::zuv::testpki {

namespace {

using tolm::parser::FormatException;
using tolm::parser::InvalidExtensionException;
using tolm::parser::x509::Certificate;

// ERR_get_error removes the oldest code and returns 0 once the queue is empty, so the loop both
// records the codes, oldest first, and clears them for the next decode.
std::vector<unsigned long> takeErrorQueue()
{
    std::vector<unsigned long> codes;
    while (const unsigned long code = ERR_get_error()) {
        codes.push_back(code);
    }
    return codes;
}

// What a decoder made of the text, and what it left on the error queue.
struct Outcome {
    // Empty when the decoder threw, or when the fast decoder returned no certificate; in the
    // latter case exception stays empty too.
    std::optional<Certificate> certificate;
    std::string exception;
    std::vector<unsigned long> errors;
};

// Catches just these two exception types; another type passes through to the caller of
// compareCertificateDecoders. The type name goes into the text, so equal messages from different
// types still count as a difference.
template <typename Decode>
Outcome outcomeOf(Decode decode)
{
    Outcome outcome;
    try {
        outcome.certificate = decode();
    } catch (const FormatException& exception) {
        outcome.exception = std::string("FormatException: ") + exception.what();
    } catch (const InvalidExtensionException& exception) {
        outcome.exception = std::string("InvalidExtensionException: ") + exception.what();
    }
    // Placed after the try block so that codes are collected whether decode returned or threw.
    outcome.errors = takeErrorQueue();
    return outcome;
}

// The fields that differ ("" when none does).
std::string differences(const Certificate& actual, const Certificate& expected)
{
    std::string fields;
    const auto check = [&](bool same, const char* name) {
        if (!same) {
            // Failed checks on version and serial give "version, serial".
            fields += fields.empty() ? name : std::string(", ") + name;
        }
    };
    check(actual.getVersion() == expected.getVersion(), "version");
    check(actual.getSerialNumber() == expected.getSerialNumber(), "serial");
    check(actual.getSerialValue() == expected.getSerialValue(), "serial value");
    check(actual.getSubject() == expected.getSubject(), "subject");
    check(actual.getSubject().getRaw() == expected.getSubject().getRaw(), "printed subject");
    check(actual.getIssuer() == expected.getIssuer(), "issuer");
    check(actual.getIssuer().getRaw() == expected.getIssuer().getRaw(), "printed issuer");
    check(actual.getValidity() == expected.getValidity(), "validity");
    check(actual.getExtensions() == expected.getExtensions(), "extensions");
    // The four-iterator form of std::equal returns false for lists of different length instead of
    // reading past the shorter one.
    check(std::equal(actual.getExtensions().begin(), actual.getExtensions().end(), expected.getExtensions().begin(),
                     expected.getExtensions().end(),
                     [](const auto& a, const auto& b) { return a.getEncodedValue() == b.getEncodedValue(); }),
          "encoded extension values");
    check(std::equal(actual.getExtensions().begin(), actual.getExtensions().end(), expected.getExtensions().begin(),
                     expected.getExtensions().end(),
                     [](const auto& a, const auto& b) { return a.isCritical() == b.isCritical(); }),
          "critical flags");
    check(actual.getSignature() == expected.getSignature(), "signature");
    check(actual.getPubKey() == expected.getPubKey(), "public key");
    check(actual.getInfo() == expected.getInfo(), "to-be-signed bytes");
    check(actual.getPem() == expected.getPem(), "PEM text");
    // Also compares the objects as a whole, so a disagreement by operator== is reported even if
    // the checks above all pass.
    check(actual == expected, "operator==");
    return fields;
}

// Where the outcome differs from the full decoder's ("" when it does not).
std::string againstFull(const Outcome& outcome, const Outcome& full)
{
    if (outcome.certificate.has_value() != full.certificate.has_value()) {
        return outcome.certificate ? "a certificate where the full decoder throws " + full.exception
                                   : "throws " + outcome.exception + " where the full decoder gives a certificate";
    }
    if (outcome.certificate) {
        if (std::string fields = differences(*outcome.certificate, *full.certificate); !fields.empty()) {
            return "fields differ: " + fields;
        }
    } else if (outcome.exception != full.exception) {
        return "throws " + outcome.exception + " where the full decoder throws " + full.exception;
    }
    // Reached only when the results agree; the codes must then match in number, value and order.
    if (outcome.errors != full.errors) {
        return "leaves other errors on the OpenSSL error queue";
    }
    return {};
}

} // namespace

DecoderComparison compareCertificateDecoders(const std::string& pem)
{
    DecoderComparison comparison;
    Outcome fast;
    // An exception here is itself a mismatch, and the other two decoders are then not run.
    try {
        fast.certificate = tolm::parser::x509::decodeCertificateFast(pem);
    } catch (const std::exception& exception) {
        comparison.mismatch = std::string("the fast decoder throws: ") + exception.what();
        return comparison;
    }
    fast.errors = takeErrorQueue();
    const Outcome full = outcomeOf([&] { return tolm::parser::x509::decodeCertificateFull(pem); });
    const Outcome constructed = outcomeOf([&] { return Certificate(pem); });
    comparison.fastTaken = fast.certificate.has_value();
    comparison.fullDecoded = full.certificate.has_value();

    // A fast decoder that returns no certificate is not a mismatch, and its error codes are then
    // not compared.
    if (fast.certificate) {
        if (std::string difference = againstFull(fast, full); !difference.empty()) {
            comparison.mismatch = "fast decoder: " + difference;
            return comparison;
        }
    }
    // Runs only if the fast decoder agreed or gave no certificate, so at most one mismatch is
    // reported.
    if (std::string difference = againstFull(constructed, full); !difference.empty()) {
        comparison.mismatch = "PEM constructor: " + difference;
    }
    return comparison;
}

} // namespace movra::zuv::testpki
