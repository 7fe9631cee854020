// The session tests' attester: writes the sample set zuv-testpki writes for its options, with the
// quote's report data set to the 64 bytes given, so that a test can bind a session's nonce.
//   zuv_test_bound_set REPORT-DATA-HEX128 ZUV-TESTPKI-OPTIONS...
#include "Options.h"
#include "OptionsToCollateral.h"
#include "RootCaFiles.h"
#include "SamplePkiWriter.h"
#include "testpki/Collateral.h"
#include "testpki/QuoteBuilder.h"

#include <array>
#include <charconv>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

// Turns the first argument into 64 bytes, hands the rest to the option parser of the tools, builds
// the collateral those options describe and writes it to their output folder. The bytes reach the
// quote through the editQuote hook, which must be set before makeCollateral is called. Wrong
// arguments end with 3 before any file is read or written, an exception while building or writing
// ends with 1, and success with 0.
int main(int argc, char** argv)
{
    using namespace movra::zuv;
    // A process can be started with argc 0. Skipping a program name that is not there would put
    // the start of the range behind its end.
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    std::array<uint8_t, 64> reportData{};
    if (arguments.empty() || arguments[0].size() != 2 * reportData.size()) {
        std::cerr << "usage: zuv_test_bound_set REPORT-DATA-HEX128 ZUV-TESTPKI-OPTIONS...\n";
        return 3;
    }
    for (size_t i = 0; i < reportData.size(); ++i) {
        const char* digits = arguments[0].data() + 2 * i;
        const auto [end, error] = std::from_chars(digits, digits + 2, reportData[i], 16);
        // from_chars stops at the first character that is no digit and still reports success: "1g"
        // gives 1 with end after one character. The comparison with end makes both digits
        // mandatory.
        if (error != std::errc{} || end != digits + 2) {
            std::cerr << "zuv_test_bound_set: the report data is not 128 hex digits\n";
            return 3;
        }
    }
    const tools::ParsedOptions parsed = tools::parseOptions(std::span(arguments).subspan(1));
    if (const auto* usage = std::get_if<tools::UsageError>(&parsed)) {
        std::cerr << "zuv_test_bound_set: " << usage->what() << "\n";
        return 3;
    }
    const tools::Options& options = std::get<tools::Options>(parsed);
    try {
        std::optional<testpki::IssuedCertificate> root;
        if (options.rootCaFile && options.rootKeyFile) {
            root = tools::readRootCa(*options.rootCaFile, *options.rootKeyFile);
        }
        testpki::CollateralSpec spec = tools::collateralSettingsFor(options, std::move(root));
        // The capture copies the hook the options may have set before this assignment replaces it.
        // That hook runs first, so the report data given on the command line wins over whatever it
        // wrote there.
        spec.editQuote = [edit = spec.editQuote, reportData](testpki::QuoteBuilder& quote) {
            if (edit) {
                edit(quote);
            }
            quote.body.reportData = reportData;
        };
        tools::writeSampleSet(testpki::makeCollateral(spec), options.outFolder);
    } catch (const std::exception& error) {
        std::cerr << "zuv_test_bound_set: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
