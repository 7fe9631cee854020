// A program of the build run as a child process: its arguments, extra environment variables,
// both output streams collected in files, waited for within a bound, or killed.
#pragma once

#include "support/ScratchFolder.h"
#include "zuv/host/Files.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Starts a program, collects what it prints and turns its end into a ProgramRun. The constructor
// prepares arguments and environment, sends both streams to files in a scratch folder and spawns
// the child. After that, wait polls until the child is reaped or the bound passes, and kill sends
// a signal and then reaps. They meet in status_: once it is set, the process id is neither
// signalled nor waited for again. The destructor kills a child not yet reaped, and runCollateral
// wraps one complete run of the collateral tool.
extern char** environ;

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

// A file that cannot be read gives the same empty text as an empty file.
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
        // Everything is prepared before the spawn: the tests start children from several threads.
        std::vector<std::string> argv = {program};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        std::vector<std::string> envp;
        for (char** variable = environ; *variable != nullptr; ++variable) {
            const std::string entry(*variable);
            // An inherited variable that the caller also names is dropped, so the caller's value
            // replaces it: A=1 inherited and A given as 2 passes on only A=2.
            if (!environment.contains(entry.substr(0, entry.find('=')))) {
                envp.push_back(entry);
            }
        }
        for (const auto& [name, value] : environment) {
            envp.push_back(name + "=" + value);
        }
        const std::string out = (*streams_ / "out").string();
        const std::string err = (*streams_ / "err").string();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // A child that reads its standard input gets end of file at once instead of waiting for
        // the test's input.
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // The pointer arrays are temporaries that live until the end of this statement, long
        // enough for the spawn. posix_spawn does not search PATH, so program must be a path.
        const int spawned =
            ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, pointersTo(argv).data(), pointersTo(envp).data());
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            pid_ = -1;
            throw std::runtime_error("cannot start " + program);
        }
    }
    // A copy would signal and reap the same process a second time.
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess()
    {
        if (running()) {
            kill(SIGKILL);
        }
    }

    pid_t pid() const { return pid_; }
    // Stays true until the child has been reaped, so one that has ended but was not yet waited for
    // still counts as running.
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
        // A child ended by a signal, the kill above included, gives -1. The files are read only
        // now, when the child writes no more.
        run.exitCode = status_ && WIFEXITED(*status_) ? WEXITSTATUS(*status_) : -1;
        run.out = fileText(*streams_ / "out");
        run.err = fileText(*streams_ / "err");
        return run;
    }

    void kill(int signal)
    {
        if (running()) {
            ::kill(pid_, signal);
            // Blocks without a bound, so a signal that the child ignores makes this wait until it
            // ends by itself.
            reap(0);
        }
    }

private:
    // The argv or envp form of texts: pointers to them, then a null pointer.
    class PointersTo {
    public:
        // Stores pointers into the strings themselves, so texts must outlive this object and stay
        // unchanged.
        explicit PointersTo(std::vector<std::string>& texts)
        {
            for (std::string& text : texts) {
                pointers_.push_back(text.data());
            }
            pointers_.push_back(nullptr);
        }
        char* const* data() const { return pointers_.data(); }

    private:
        std::vector<char*> pointers_;
    };
    static PointersTo pointersTo(std::vector<std::string>& texts) { return PointersTo(texts); }

    // Returns true only when this call collected the child's status. With WNOHANG it returns false
    // at once for a running child; with 0 it blocks.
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
