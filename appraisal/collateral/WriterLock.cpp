/*
 * Takes the exclusive lock that keeps writers of one store apart. The store folder is made first,
 * because the lock file lives inside it.
 */
#include "appraisal/collateral/WriterLock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace movra::zuv::collateral {

StoreResult<WriterLock> WriterLock::acquire(const std::filesystem::path& store)
{
    std::error_code failure;
    std::filesystem::create_directories(store, failure);
    if (failure) {
        return StoreError{StoreFailure::WriteFailed,
                          "cannot make the store " + store.string() + ": " + failure.message()};
    }
    const std::filesystem::path lockFile = store / ".lock";
    // O_CLOEXEC keeps the descriptor, and the lock with it, from passing to a program this process
    // starts.
    FileDescriptor fd(::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    if (!fd.valid()) {
        return StoreError{StoreFailure::WriteFailed, "cannot open " + lockFile.string() + ": " + std::strerror(errno)};
    }
    // flock blocks until the lock is free; a signal may interrupt the wait, which then starts
    // again.
    while (::flock(fd.get(), LOCK_EX) != 0) {
        if (errno != EINTR) {
            return StoreError{StoreFailure::WriteFailed,
                              "cannot lock " + lockFile.string() + ": " + std::strerror(errno)};
        }
    }
    return WriterLock(std::move(fd));
}

} // namespace movra::zuv::collateral
