/*
 * Runs one zuv-verify command and turns its outcome into text on two streams and an exit code.
 * runVerifyTool parses the arguments and dispatches: batches go to runBatch, help is printed
 * directly, and the other commands are methods of Run, which share the parsed line and the
 * streams. Errors met on the way go through fail or failWith, which report them and give the code
 * to return. A verify run reads its quote, policy and signing key before it opens the enclave, and
 * formats its result completely before writing it.
 */
#include "VerifyTool.h"

#include "BatchTool.h"
#include "CommandLine.h"
#include "ExitCodes.h"
#include "HumanOutput.h"
#include "JsonOutput.h"
#include "OutcomeExitCodes.h"
#include "Summaries.h"
#include "appraisal/ImageLocation.h"
#include "appraisal/diagnosis/PemFacts.h"
#include "zuv/appraisal/AppraisalResult.hpp"
#include "zuv/appraisal/Ear.hpp"
#include "zuv/appraisal/EarKeys.hpp"
#include "zuv/appraisal/Verifier.hpp"
#include "zuv/host/Files.hpp"
#include "zuv/host/Names.hpp"
#include "zuv/host/TrustAnchor.hpp"
#include "zuv/host/UtcDate.hpp"

#include <ctime>
#include <variant>

namespace movra::zuv::tools::verify {

namespace {

using host::Error;
using host::ErrorKind;

// One command's run. It keeps references to the command line and both streams, so these must
// outlive it.
class Run {
public:
    Run(const CommandLine& line, std::ostream& out, std::ostream& err) : line_(line), out_(out), err_(err) {}

    // Takes the exit code from the error's kind, for example EXIT_INPUT for FileMissing and
    // EXIT_IMAGE for ImageNotLoaded.
    int fail(const Error& error) { return failWith(exitCodeFor(error), error); }

    // For callers that set the exit code themselves. The message goes to err even under --quiet,
    // and with JSON output the error and code are also written to out, so a script gets a JSON
    // object on failure too.
    int failWith(int code, const Error& error)
    {
        err_ << "zuv-verify: " << error.message << '\n';
        if (line_.json()) {
            out_ << formatFailureAsJson({commandName(), error, code});
        }
        return code;
    }

    std::string commandName() const { return line_.command == Command::Fmspc ? "fmspc" : "verify"; }

    std::filesystem::path imagePath() const
    {
        return line_.enclaveImage ? std::filesystem::path(*line_.enclaveImage)
                                  : appraisal::defaultImagePathForThisProgram();
    }

    // The path as given, with - for the standard input, goes to the reader, while source is the
    // name that messages show.
    host::Result<std::vector<uint8_t>> readQuote() const
    {
        const std::string source = line_.quotePath == "-" ? std::string(host::STANDARD_INPUT_NAME) : line_.quotePath;
        host::Result<std::vector<uint8_t>> content = host::readInputBytes(line_.quotePath);
        if (!content.ok()) {
            return content;
        }
        if (content.value().empty()) {
            return Error{ErrorKind::FileUnreadable, 0, source + ": the quote file is empty"};
        }
        return decodeQuote(content.value(), line_.quoteFormat, source);
    }

    // Opens no enclave: it prints the image's path and what the trust anchor file beside it says.
    // An anchor that is not known is shown with its problem, and the exit status is still
    // EXIT_ACCEPTED.
    int version()
    {
        const std::filesystem::path image = imagePath();
        const host::TrustAnchor anchor = host::readTrustAnchor(host::trustAnchorPathFor(image));
        out_ << "zuv-verify " << host::hostLibraryVersion() << " (" << ZUV_BUILD_TYPE << ")\n"
             << "enclave image: " << image.string() << '\n'
             << "trust anchor SHA-256: " << (anchor.known ? anchor.sha256 : "unknown (" + anchor.problem + ")") << '\n';
        if (anchor.known) {
            out_ << "trust anchor subject: " << anchor.subject << (anchor.sampleRoot ? " (a sample root)" : "") << '\n';
        }
        return EXIT_ACCEPTED;
    }

    host::Result<host::TargetInfo> readTargetInfo() const
    {
        const auto bytes = host::readFileBytes(*line_.targetInfoPath);
        if (!bytes.ok()) {
            return bytes.error();
        }
        host::TargetInfo targetInfo{};
        // The size must match exactly before the copy: std::copy writes as many bytes as the file
        // holds, so a longer file would run past the fixed array and a shorter one would leave
        // zeros at its end.
        if (bytes.value().size() != targetInfo.size()) {
            return Error{ErrorKind::FileUnreadable, 0,
                         *line_.targetInfoPath + ": target information must be " + std::to_string(targetInfo.size()) +
                             " bytes, the file has " + std::to_string(bytes.value().size())};
        }
        std::copy(bytes.value().begin(), bytes.value().end(), targetInfo.begin());
        return targetInfo;
    }

    // Reads the quote first, so that a bad one is reported without loading the enclave.
    int fmspc()
    {
        const auto quote = readQuote();
        if (!quote.ok()) {
            return fail(quote.error());
        }
        const std::filesystem::path image = imagePath();
        const auto enclave = host::Enclave::open(image);
        if (!enclave.ok()) {
            return fail(enclave.error());
        }
        const auto answer = enclave.value().fmspcAndCaType(quote.value());
        if (!answer.ok()) {
            return fail(answer.error());
        }
        const FmspcSummary summary{line_.quotePath, image.string(), answer.value()};
        if (line_.verbose()) {
            err_ << "zuv-verify: answered by the enclave image " << image.string() << '\n';
        }
        if (line_.json()) {
            out_ << formatFmspcAsJson(summary);
        } else if (!line_.quiet()) {
            out_ << formatFmspcForPeople(summary);
        }
        return EXIT_ACCEPTED;
    }

    // key --jwk KEY.pem: the key's public JWK on one line.
    int key()
    {
        const auto bytes = host::readFileBytes(line_.jwkKeyPath);
        if (!bytes.ok()) {
            return fail(bytes.error());
        }
        // The view borrows the file's bytes without copying them, so bytes has to stay alive
        // through the call.
        const auto publicKey = appraisal::readEarPublicKey(
            std::string_view(reinterpret_cast<const char*>(bytes.value().data()), bytes.value().size()));
        if (!publicKey.ok()) {
            return failWith(EXIT_INPUT, Error{ErrorKind::FileUnreadable, 0,
                                              "--jwk " + line_.jwkKeyPath + ": " + publicKey.error().message});
        }
        out_ << appraisal::publicJwkJson(publicKey.value()) << '\n';
        return EXIT_ACCEPTED;
    }

    // The policy file's members overridden by the policy options. A file that cannot be read is an
    // input error; one that does not parse is a command-line error.
    std::variant<appraisal::AppraisalPolicy, int> readPolicy()
    {
        // Without a file the options are the whole policy. An int in the returned variant is the
        // exit code of an error already reported, so the caller returns it and must not call fail
        // again.
        if (!line_.policyPath) {
            return line_.policyOptions;
        }
        const auto bytes = host::readFileBytes(*line_.policyPath);
        if (!bytes.ok()) {
            return fail(bytes.error());
        }
        const auto parsed = appraisal::parsePolicyJson(
            std::string_view(reinterpret_cast<const char*>(bytes.value().data()), bytes.value().size()));
        if (!parsed.ok()) {
            // failWith is needed because fail would map InvalidArgument to EXIT_INPUT, not to
            // EXIT_USAGE.
            return failWith(EXIT_USAGE, Error{ErrorKind::InvalidArgument, 0,
                                              "--policy " + *line_.policyPath + ": " + parsed.error().message});
        }
        // The file's policy comes first and the options second; swapped, the file would override
        // the command line.
        return appraisal::overridePolicy(parsed.value(), line_.policyOptions);
    }

    // The signing key's text, checked before anything is verified so that a bad key writes nothing.
    std::variant<std::string, int> readSigningKey()
    {
        const auto bytes = host::readFileBytes(*line_.signingKeyPath);
        if (!bytes.ok()) {
            return fail(bytes.error());
        }
        std::string pem(bytes.value().begin(), bytes.value().end());
        if (const auto usable = appraisal::checkEarSigningKey(pem); !usable.ok()) {
            return failWith(EXIT_INPUT,
                            Error{ErrorKind::FileUnreadable, 0,
                                  "--signing-key " + *line_.signingKeyPath + ": " + usable.error().message});
        }
        return pem;
    }

    // Works in the order quote, collateral source, policy, signing key, target information,
    // enclave, appraisal, output. Each failure returns at once, so the earliest problem is the one
    // reported, and faults in the input files are told before an enclave is loaded.
    int verify()
    {
        const auto quote = readQuote();
        if (!quote.ok()) {
            return fail(quote.error());
        }
        // A folder or a bundle is read before anything else is, so that its problems come first.
        auto source =
            line_.storeFolder.empty()
                ? appraisal::CollateralSource::folderOrBundle(line_.collateralFolder).loaded()
                : host::Result<appraisal::CollateralSource>(appraisal::CollateralSource::store(line_.storeFolder));
        // Only a folder or bundle can fail here. A store is just named, because its entry is
        // chosen by the FMSPC and CA type that the enclave reads from the quote; a unit it lacks
        // can only show up later, as an error of appraise.
        if (!source.ok()) {
            return fail(source.error());
        }
        auto policy = readPolicy();
        if (const int* code = std::get_if<int>(&policy)) {
            return *code;
        }
        std::string signingKeyPem;
        // Only ear output is signed, so the key stays empty for the other formats. signingKeyPath
        // must be set when ear is chosen.
        if (line_.format == OutputFormat::Ear) {
            auto key = readSigningKey();
            if (const int* code = std::get_if<int>(&key)) {
                return *code;
            }
            signingKeyPem = std::move(std::get<std::string>(key));
        }
        appraisal::AppraisalOptions options;
        options.checkDate = line_.checkDate ? *line_.checkDate : static_cast<int64_t>(std::time(nullptr));
        options.nonce = line_.nonceText;
        options.quoteName = line_.quotePath;
        if (line_.targetInfoPath) {
            const auto targetInfo = readTargetInfo();
            if (!targetInfo.ok()) {
                return fail(targetInfo.error());
            }
            // The parsed nonce goes into the report request, while nonceText above carries its
            // text. nonce must be set whenever target information is given.
            options.report = host::ReportRequest{*line_.nonce, targetInfo.value()};
        }
        const std::filesystem::path image = imagePath();
        host::EnclaveOptions enclaveOptions;
        enclaveOptions.verifyCache = line_.verifyCache;
        const auto verifier = appraisal::Verifier::open(image, enclaveOptions);
        if (!verifier.ok()) {
            return fail(verifier.error());
        }
        auto appraised = verifier.value().appraise(quote.value(), source.value(),
                                                   std::get<appraisal::AppraisalPolicy>(policy), options);
        if (!appraised.ok()) {
            return fail(appraised.error().error);
        }

        VerifySummary summary;
        summary.quotePath = line_.quotePath;
        summary.collateralFolder = line_.storeFolder.empty() ? line_.collateralFolder : line_.storeFolder;
        summary.imagePath = image.string();
        summary.appraisal = std::move(appraised).value();
        // Computed after the move, from the summary's own appraisal. A verifier report whose check
        // is absent or does not hold gives EXIT_REPORT_NOT_HELD even when the decision is to
        // accept.
        summary.exitCode = appraisalExitCode(summary.appraisal);

        // Formatted before anything is written: if building the ear token fails, the run ends with
        // that error's code and no partial result on out.
        const auto output = formatted(summary, signingKeyPem);
        if (!output.ok()) {
            return fail(output.error());
        }
        if (line_.verbose()) {
            tellWhatWasUsed(image, options.checkDate);
        }
        // For example, --quiet with ear still prints the token, while with text it leaves just the
        // exit status.
        if (!line_.quiet() || line_.format != OutputFormat::Text) {
            out_ << output.value();
        }
        // A call that did not complete still had its result written above; these lines add the
        // enclave's error name and, where it applies, a hint about the root. The exit code stays
        // the summary's.
        if (!summary.appraisal.verification.completed()) {
            err_ << "zuv-verify: the enclave did not verify the quote: "
                 << host::enclaveErrorName(summary.appraisal.verification.result) << '\n';
            sayWhenTheRootIsNotTheAnchor(summary.appraisal.collateral, summary.appraisal.trustAnchor);
        }
        return summary.exitCode;
    }

private:
    // --verbose: the image, the collateral's source and the check date, on standard error.
    void tellWhatWasUsed(const std::filesystem::path& image, int64_t checkDate) const
    {
        err_ << "zuv-verify: enclave image " << image.string() << '\n'
             << "zuv-verify: collateral from "
             << (line_.storeFolder.empty()
                     ? (std::filesystem::is_directory(line_.collateralFolder) ? "the folder " : "the bundle ") +
                           line_.collateralFolder
                     : "the store " + line_.storeFolder)
             << '\n'
             << "zuv-verify: check date " << host::formatUtcDate(checkDate) << (line_.checkDate ? "" : " (now)")
             << '\n';
    }

    // The commonest cause of a failed call on a new set: its root is not the one the image was built with.
    void sayWhenTheRootIsNotTheAnchor(const host::Collateral& collateral, const host::TrustAnchor& anchor) const
    {
        const auto root = appraisal::diagnosis::lastCertificateFingerprint(collateral.pckCrlIssuerChain);
        // Speaks only when both fingerprints are known; with either one missing there is nothing
        // to compare, so no hint is given.
        if (anchor.known && root && *root != anchor.sha256) {
            err_ << "zuv-verify: the collateral's root CA (SHA-256 " << *root
                 << ") is not the image's trust anchor (SHA-256 " << anchor.sha256
                 << "); make the set under the image's root (zuv-testpki --like-build BUILD_DIR) or use the image "
                    "built with this root\n";
        }
    }

    host::Result<std::string> formatted(const VerifySummary& summary, const std::string& signingKeyPem) const
    {
        switch (line_.format) {
        case OutputFormat::Json:
            return formatVerifyAsJson(summary);
        case OutputFormat::Ear: {
            appraisal::EarOptions ear;
            ear.signingKeyPem = signingKeyPem;
            // The token's issue time is the clock now, not the check date, which --date may have
            // set to another day.
            ear.issuedAt = static_cast<int64_t>(std::time(nullptr));
            ear.nonce = line_.nonceText;
            ear.lifetimeSeconds = line_.resultLifetime.value_or(appraisal::DEFAULT_EAR_LIFETIME_SECONDS);
            ear.profile = line_.earProfile.value_or(appraisal::EarProfile::Current);
            auto token = appraisal::buildEar(summary.appraisal, ear);
            if (!token.ok()) {
                return token;
            }
            return std::move(token).value() + "\n";
        }
        case OutputFormat::Text:
            break;
        }
        return formatVerifyForPeople(summary);
    }

    const CommandLine& line_;
    std::ostream& out_;
    std::ostream& err_;
};

} // namespace

// noexcept makes the catch-all necessary: an exception that got past it would end the process
// through std::terminate.
int runVerifyTool(std::span<const std::string> arguments, std::ostream& out, std::ostream& err) noexcept
{
    try {
        const auto parsed = parseCommandLine(arguments);
        if (const auto* usage = std::get_if<UsageError>(&parsed)) {
            err << "zuv-verify: " << usage->message << "\nTry 'zuv-verify --help' for the commands and options.\n";
            // A usage error leaves no CommandLine to ask for the format, so the raw arguments are
            // searched instead. The command in the JSON is the first argument as typed, or empty
            // when there is none.
            if (argumentsAskForJson(arguments)) {
                const std::string command = arguments.empty() ? std::string() : arguments[0];
                out << formatFailureAsJson({command, Error{ErrorKind::InvalidArgument, 0, usage->message}, EXIT_USAGE});
            }
            return EXIT_USAGE;
        }
        // A reference into parsed, which therefore has to live as long as run does.
        const CommandLine& line = std::get<CommandLine>(parsed);
        Run run(line, out, err);
        switch (line.command) {
        case Command::Help:
            out << line.helpText;
            return EXIT_ACCEPTED;
        case Command::Version:
            return run.version();
        case Command::Fmspc:
            return run.fmspc();
        case Command::Batch:
            return runBatch(line, out, err);
        case Command::Verify:
            return run.verify();
        case Command::Key:
            return run.key();
        }
        return EXIT_USAGE;
    } catch (...) {
        err << "zuv-verify: out of memory\n";
        // An exception ends with this code, so that a broken run is not read as acceptance.
        return EXIT_UNTRUSTWORTHY;
    }
}

} // namespace movra::zuv::tools::verify
