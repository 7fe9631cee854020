// A program of the build run as a child process: its arguments, extra environment variables,
// both output streams collected in files, waited for within a bound, or killed.
#pragma once

#include "support/ScratchFolder.h"
#include "zuv/host/Files.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace movra::zuv::collateraltest {

struct ProgramRun {
    int exitCode = -1; // -1 when the program did not exit normally, or not within its bound
    std::string out;
    std::string err;
};

inline std::string fileText(const std::filesystem::path& path)
{
    const auto bytes = host::readFileBytes(path);
    return bytes.ok() ? std::string(bytes.value().begin(), bytes.value().end()) : std::string();
}

class ChildProcess {
public:
    ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                 const std::map<std::string, std::string>& environment = {})
        : streams_(std::make_unique<verifytest::ScratchFolder>())
    {
        std::vector<std::string> argv = {program};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        const std::string out = (*streams_ / "out").string();
        const std::string err = (*streams_ / "err").string();
        pid_ = ::fork();
        if (pid_ < 0) {
            throw std::runtime_error("cannot fork");
        }
        if (pid_ == 0) {
            for (const auto& [name, value] : environment) {
                ::setenv(name.c_str(), value.c_str(), 1);
            }
            const int in = ::open("/dev/null", O_RDONLY);
            const int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(in, 0);
            ::dup2(outFd, 1);
            ::dup2(errFd, 2);
            std::vector<char*> pointers;
            for (std::string& argument : argv) {
                pointers.push_back(argument.data());
            }
            pointers.push_back(nullptr);
            ::execv(program.c_str(), pointers.data());
            ::_exit(127);
        }
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess()
    {
        if (running()) {
            kill(SIGKILL);
        }
    }

    pid_t pid() const { return pid_; }
    bool running() const { return pid_ > 0 && !status_; }

    // Waits up to `bound` for the child to end; a child still running then is killed.
    ProgramRun wait(std::chrono::milliseconds bound = std::chrono::seconds(60))
    {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (running() && !reap(WNOHANG)) {
            if (std::chrono::steady_clock::now() >= deadline) {
                kill(SIGKILL);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ProgramRun run;
        run.exitCode = status_ && WIFEXITED(*status_) ? WEXITSTATUS(*status_) : -1;
        run.out = fileText(*streams_ / "out");
        run.err = fileText(*streams_ / "err");
        return run;
    }

    void kill(int signal)
    {
        if (running()) {
            ::kill(pid_, signal);
            reap(0);
        }
    }

private:
    bool reap(int options)
    {
        int status = 0;
        if (::waitpid(pid_, &status, options) == pid_) {
            status_ = status;
            return true;
        }
        return false;
    }

    std::unique_ptr<verifytest::ScratchFolder> streams_;
    pid_t pid_ = -1;
    std::optional<int> status_;
};

inline ProgramRun runCollateral(const std::vector<std::string>& arguments,
                                const std::map<std::string, std::string>& environment = {})
{
    return ChildProcess(ZUV_COLLATERAL_PROGRAM, arguments, environment).wait();
}

} // namespace movra::zuv::collateraltest
