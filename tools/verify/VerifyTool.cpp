#include "VerifyTool.h"

#include "CommandLine.h"
#include "ExitCodes.h"
#include "HumanOutput.h"
#include "ImageLocation.h"
#include "JsonOutput.h"
#include "StoreCollateral.h"
#include "Summaries.h"
#include "TrustAnchor.h"
#include "Usage.h"
#include "zuv/host/Files.hpp"
#include "zuv/host/Names.hpp"

#include <ctime>

namespace movra::zuv::tools::verify {

namespace {

using host::Error;
using host::ErrorKind;

int exitCodeFor(const Error& error)
{
    switch (error.kind) {
    case ErrorKind::FileMissing:
    case ErrorKind::FileUnreadable:
    case ErrorKind::TextHoldsNul:
    case ErrorKind::InvalidArgument:
        return EXIT_INPUT;
    case ErrorKind::ImageNotLoaded:
        return EXIT_IMAGE;
    case ErrorKind::OutOfMemory:
    case ErrorKind::CallFailed:
    case ErrorKind::EnclaveFailed:
    case ErrorKind::UnexpectedAnswer:
        return EXIT_CALL_FAILED;
    }
    return EXIT_CALL_FAILED;
}

class Run {
public:
    Run(const CommandLine& line, std::ostream& out, std::ostream& err) : line_(line), out_(out), err_(err) {}

    int fail(const Error& error)
    {
        const int code = exitCodeFor(error);
        err_ << "zuv-verify: " << error.message << '\n';
        if (line_.json) {
            out_ << formatFailureAsJson({commandName(), error, code});
        }
        return code;
    }

    std::string commandName() const { return line_.command == Command::Fmspc ? "fmspc" : "verify"; }

    std::filesystem::path imagePath() const
    {
        return line_.enclaveImage ? std::filesystem::path(*line_.enclaveImage) : defaultImagePathForThisProgram();
    }

    host::Result<std::vector<uint8_t>> readQuote() const
    {
        host::Result<std::vector<uint8_t>> quote = host::readFileBytes(line_.quotePath);
        if (quote.ok() && quote.value().empty()) {
            return Error{ErrorKind::FileUnreadable, 0, line_.quotePath + ": the quote file is empty"};
        }
        return quote;
    }

    host::Result<host::TargetInfo> readTargetInfo() const
    {
        const auto bytes = host::readFileBytes(*line_.targetInfoPath);
        if (!bytes.ok()) {
            return bytes.error();
        }
        host::TargetInfo targetInfo{};
        if (bytes.value().size() != targetInfo.size()) {
            return Error{ErrorKind::FileUnreadable, 0,
                         *line_.targetInfoPath + ": target information must be " + std::to_string(targetInfo.size()) +
                             " bytes, the file has " + std::to_string(bytes.value().size())};
        }
        std::copy(bytes.value().begin(), bytes.value().end(), targetInfo.begin());
        return targetInfo;
    }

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
        out_ << (line_.json ? formatFmspcAsJson(summary) : formatFmspcForPeople(summary));
        return EXIT_VERIFIED_OK;
    }

    int verify()
    {
        const auto quote = readQuote();
        if (!quote.ok()) {
            return fail(quote.error());
        }
        std::optional<host::Collateral> folderCollateral;
        if (line_.storeFolder.empty()) {
            auto loaded = host::loadCollateralFolder(line_.collateralFolder);
            if (!loaded.ok()) {
                return fail(loaded.error());
            }
            folderCollateral = std::move(loaded).value();
        }
        host::VerifyOptions options;
        options.checkDate = line_.checkDate ? *line_.checkDate : static_cast<int64_t>(std::time(nullptr));
        options.withSupplemental = true;
        if (line_.targetInfoPath) {
            const auto targetInfo = readTargetInfo();
            if (!targetInfo.ok()) {
                return fail(targetInfo.error());
            }
            options.report = host::ReportRequest{*line_.nonce, targetInfo.value()};
        }
        const std::filesystem::path image = imagePath();
        const auto enclave = host::Enclave::open(image);
        if (!enclave.ok()) {
            return fail(enclave.error());
        }
        const auto collateral = folderCollateral
                                    ? host::Result<host::Collateral>(std::move(*folderCollateral))
                                    : collateralFromStore(enclave.value(), quote.value(), line_.storeFolder);
        if (!collateral.ok()) {
            return fail(collateral.error());
        }
        const auto verification = enclave.value().verifyQuote(quote.value(), collateral.value(), options);
        if (!verification.ok()) {
            return fail(verification.error());
        }

        VerifySummary summary;
        summary.quotePath = line_.quotePath;
        summary.collateralFolder = line_.storeFolder.empty() ? line_.collateralFolder : line_.storeFolder;
        summary.imagePath = image.string();
        summary.checkDate = options.checkDate;
        summary.verification = verification.value();
        summary.trustAnchor = readTrustAnchor(trustAnchorPathFor(image));
        summary.reportRequested = options.report.has_value();
        if (options.report && summary.verification.verifierReport) {
            const auto check =
                host::checkVerifierReport(summary.verification, *options.report, quote.value(), options.checkDate);
            if (!check.ok()) {
                return fail(check.error());
            }
            summary.reportCheck = check.value();
        }
        summary.exitCode = verifyExitCode(summary);
        out_ << (line_.json ? formatVerifyAsJson(summary) : formatVerifyForPeople(summary));
        if (!summary.verification.completed()) {
            err_ << "zuv-verify: the enclave did not verify the quote: "
                 << host::enclaveErrorName(summary.verification.result) << '\n';
        }
        return summary.exitCode;
    }

private:
    static int verifyExitCode(const VerifySummary& summary)
    {
        if (!summary.verification.completed()) {
            return EXIT_CALL_FAILED;
        }
        if (summary.reportRequested && !(summary.reportCheck && summary.reportCheck->holds())) {
            return EXIT_REPORT_NOT_HELD;
        }
        return summary.verification.verdict == JARN_VERDICT_OK ? EXIT_VERIFIED_OK : EXIT_OTHER_VERDICT;
    }

    const CommandLine& line_;
    std::ostream& out_;
    std::ostream& err_;
};

} // namespace

int runVerifyTool(std::span<const std::string> arguments, std::ostream& out, std::ostream& err) noexcept
{
    try {
        const auto parsed = parseCommandLine(arguments);
        if (const auto* usage = std::get_if<UsageError>(&parsed)) {
            err << "zuv-verify: " << usage->message << "\nTry 'zuv-verify --help' for the commands and options.\n";
            return EXIT_USAGE;
        }
        const CommandLine& line = std::get<CommandLine>(parsed);
        Run run(line, out, err);
        switch (line.command) {
        case Command::Help:
            out << usageText();
            return EXIT_VERIFIED_OK;
        case Command::Fmspc:
            return run.fmspc();
        case Command::Verify:
            return run.verify();
        }
        return EXIT_USAGE;
    } catch (...) {
        err << "zuv-verify: out of memory\n";
        return EXIT_CALL_FAILED;
    }
}

} // namespace movra::zuv::tools::verify
