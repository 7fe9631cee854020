// Runs one of the build's programs as a user would, through a shell command line, and collects
// its exit status and both output streams.
#pragma once

#include "support/ScratchFolder.h"
#include "zuv/host/Files.hpp"

#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace movra::zuv::verifytest {

struct ProgramRun {
    int exitCode = -1; // -1 when the program did not exit normally (a signal, a crash)
    std::string out;
    std::string err;
};

inline std::string shellQuoted(const std::string& text)
{
    std::string quoted = "'";
    for (const char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

inline std::string fileText(const std::filesystem::path& path)
{
    const auto bytes = host::readFileBytes(path);
    return bytes.ok() ? std::string(bytes.value().begin(), bytes.value().end()) : std::string();
}

// Runs program with arguments; its standard input is a pipe fed from inputFile when one is given,
// else /dev/null. A program still running after two minutes is ended (exit code 124 or -1), so
// that an input that blocks fails the test instead of hanging it.
inline ProgramRun runProgram(const std::string& program, const std::vector<std::string>& arguments,
                             const std::filesystem::path& inputFile = {})
{
    const ScratchFolder streams;
    std::string command = inputFile.empty() ? std::string() : "cat " + shellQuoted(inputFile.string()) + " | ";
    command += "timeout --kill-after=5 120 " + shellQuoted(program);
    for (const std::string& argument : arguments) {
        command += " " + shellQuoted(argument);
    }
    command += " >" + shellQuoted((streams / "out").string()) + " 2>" + shellQuoted((streams / "err").string()) +
               (inputFile.empty() ? " </dev/null" : "");
    const int status = std::system(command.c_str());
    ProgramRun run;
    run.exitCode = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = fileText(streams / "out");
    run.err = fileText(streams / "err");
    return run;
}

inline ProgramRun runVerify(const std::vector<std::string>& arguments, const std::filesystem::path& inputFile = {})
{
    return runProgram(ZUV_VERIFY_PROGRAM, arguments, inputFile);
}

// Writes a zuv-testpki set into folder under the build's sample root, which the image trusts.
inline ProgramRun writeSetUnderSampleRoot(const std::filesystem::path& folder, std::vector<std::string> options)
{
    std::vector<std::string> arguments = {"--out",      folder.string(),
                                          "--root-ca",  ZUV_SAMPLE_DIR "/trusted_root_ca.pem",
                                          "--root-key", ZUV_SAMPLE_DIR "/keys/root_ca.key.pem"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    return runProgram(ZUV_TESTPKI_PROGRAM, arguments);
}

} // namespace movra::zuv::verifytest
