/*
 * Runs the tool from argument list to exit code. Usage errors, help and version are settled first
 * and touch no files. After that the output folder is checked, a given root CA is loaded, the
 * options become a collateral spec, and either a fleet or one set is made and written. Help and
 * version text goes to out; errors and the verbose report go to err.
 */
#include "Tool.h"

#include "FleetWriter.h"
#include "Options.h"
#include "OptionsToCollateral.h"
#include "OutputFolder.h"
#include "RootCaFiles.h"
#include "SamplePkiWriter.h"
#include "Usage.h"
#include "testpki/Collateral.h"

#include <exception>
#include <filesystem>

namespace movra::zuv::tools {

int runTestPki(std::span<const std::string> arguments, std::ostream& out, std::ostream& err)
{
    const ParsedOptions parsed = parseOptions(arguments);
    if (const auto* usageError = std::get_if<UsageError>(&parsed)) {
        err << "zuv-testpki: " << usageError->what() << "\n" << USAGE_HINT << "\n";
        return EXIT_USAGE;
    }
    // With a usage error ruled out, Options is the one alternative left, so this get does not
    // throw.
    const Options& options = std::get<Options>(parsed);
    if (options.help) {
        out << options.helpText;
        return EXIT_WRITTEN;
    }
    if (options.version) {
        out << "zuv-testpki " << ZUV_TESTPKI_VERSION << '\n';
        return EXIT_WRITTEN;
    }
    try {
        // rootCaFile can be dereferenced because --like-build sets it. Testing here, ahead of
        // readRootCa, lets the message name the build folder and hint at the cause.
        if (options.likeBuild && !std::filesystem::exists(*options.rootCaFile)) {
            err << "zuv-testpki: --like-build " << options.likeBuild->string() << ": no sample root at "
                << options.rootCaFile->string() << " (is it a configured build tree?)\n";
            return EXIT_FAILED;
        }
        // Comes before keys are read or made, so a refused folder ends the run with nothing
        // written.
        checkOutputFolder(options.outFolder, options.force);
        std::optional<testpki::IssuedCertificate> root;
        // Without these files root stays empty, and the set gets a new root CA.
        if (options.rootCaFile && options.rootKeyFile) {
            root = readRootCa(*options.rootCaFile, *options.rootKeyFile);
        }
        const testpki::CollateralSpec spec = collateralSettingsFor(options, std::move(root));
        // The same spec serves both branches, so the other options apply to a fleet as well as to
        // a single set.
        if (options.fleetSize) {
            writeFleet(testpki::makeFleet(*options.fleetSize, spec), options.outFolder);
        } else {
            writeSampleSet(testpki::makeCollateral(spec), options.outFolder);
        }
        if (options.verbosity == Verbosity::Verbose) {
            err << "zuv-testpki: wrote "
                << (options.fleetSize ? "a fleet of " + std::to_string(*options.fleetSize) + " platforms"
                                      : std::string("a sample set"))
                << " into " << options.outFolder.string()
                << (options.rootCaFile ? " under the root CA " + options.rootCaFile->string()
                                       : std::string(" under a new root CA"))
                << '\n';
        }
    } catch (const std::filesystem::filesystem_error& error) {
        // This handler must stand before the one for std::exception, its base class, which would
        // otherwise take the error. It prints the system's message and, if there is one, the path
        // concerned, in place of the library's longer what() text.
        err << "zuv-testpki: cannot write the set into " << options.outFolder.string() << ": " << error.code().message()
            << (error.path1().empty() ? "" : " (" + error.path1().string() + ")") << "\n";
        return EXIT_FAILED;
    } catch (const std::exception& error) {
        err << "zuv-testpki: " << error.what() << "\n";
        return EXIT_FAILED;
    }
    return EXIT_WRITTEN;
}

} // namespace movra::zuv::tools
