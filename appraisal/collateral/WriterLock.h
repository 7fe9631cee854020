// The lock that serialises the writers of a store: an flock on "<store>/.lock". Readers take none.
#pragma once

#include "appraisal/collateral/FileDescriptor.h"
#include "appraisal/collateral/StoreResult.h"

#include <filesystem>

namespace movra::zuv::collateral {

class WriterLock {
public:
    // Makes the store folder when it is not there and waits for the lock. Error: WriteFailed.
    static StoreResult<WriterLock> acquire(const std::filesystem::path& store);

private:
    explicit WriterLock(FileDescriptor fd) noexcept : fd_(std::move(fd)) {}

    FileDescriptor fd_; // the lock goes with the descriptor
};

} // namespace movra::zuv::collateral
