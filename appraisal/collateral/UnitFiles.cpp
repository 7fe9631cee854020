/*
 * Stores a unit as a folder of files and reads it back whole while a writer may be replacing it.
 * writeUnit builds the new content in a hidden sibling folder, flushes it and swaps it into place,
 * and relies on its caller to keep other writers out. readIdentifiedUnit takes no lock: it reads
 * each file through one open folder handle and starts again when that folder turns out to have
 * been replaced. FolderIdentity lets a caller notice later that a unit it has read was replaced.
 */
#include "appraisal/collateral/UnitFiles.h"

#include "appraisal/collateral/FileDescriptor.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <system_error>
#include <thread>

namespace movra::zuv::collateral {

namespace fs = std::filesystem;

namespace {

// No collateral item comes near this; a larger file is not one the store wrote.
constexpr off_t MAX_UNIT_FILE_SIZE = 64 * 1024 * 1024;
// A reader that keeps finding its unit replaced under it gives up after this many tries.
constexpr int READ_ATTEMPTS = 64;

// errno is read here, so this has to be called before anything else can change it.
std::string systemError(std::string_view what, const fs::path& path)
{
    return std::string(what) + " " + path.string() + ": " + std::strerror(errno);
}

StoreError writeFailure(const Unit& unit, const std::string& detail)
{
    return {StoreFailure::WriteFailed, "cannot write unit " + unitName(unit.id) + ": " + detail};
}

// write may take only part of the text: if 4 of 10 bytes are taken, the loop goes on with the
// other 6. An interrupted call is repeated, and an empty text succeeds without a write.
bool writeAll(int fd, std::string_view text)
{
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        text.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

// Flushing a file does not cover its entry in the folder, so the folder needs an fsync of its own
// for new or renamed names to survive a power loss.
bool syncFolder(const fs::path& folder)
{
    const FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return fd.valid() && ::fsync(fd.get()) == 0;
}

void pauseWhenAsked()
{
    const char* value = std::getenv(PAUSE_BEFORE_SWAP_VARIABLE);
    // An unset or empty variable means no pause, and text that is not a number becomes 0.
    if (value != nullptr && *value != '\0') {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::strtol(value, nullptr, 10)));
    }
}

// The folder is a sibling of the unit because a rename works only within one file system. For
// "store/unit" it is "store/.unit.incoming".
fs::path incomingFolderFor(const fs::path& unitPath)
{
    return unitPath.parent_path() / ("." + unitPath.filename().string() + ".incoming");
}

// Missing is kept apart from Failed because it may only mean that the unit was replaced during the
// read, which is worth another try.
enum class ReadOutcome { Read, Missing, Failed };

// Reads a whole file opened relative to folderFd into text.
ReadOutcome readFileAt(int folderFd, std::string_view name, std::string& text, std::string& problem)
{
    // Opening relative to the handle keeps the reader in the folder it first opened, even if the
    // path now leads to a new one. O_NOFOLLOW makes a symbolic link in place of the file an error.
    const FileDescriptor fd(::openat(folderFd, std::string(name).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd.valid()) {
        if (errno == ENOENT) {
            return ReadOutcome::Missing;
        }
        problem = std::string("cannot open ") + std::string(name) + ": " + std::strerror(errno);
        return ReadOutcome::Failed;
    }
    struct stat info {};
    // The size is tested before the buffer is allocated, so an oversized file cannot cause a huge
    // allocation.
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > MAX_UNIT_FILE_SIZE) {
        problem = std::string(name) + " is not a regular file of a readable size";
        return ReadOutcome::Failed;
    }
    text.assign(static_cast<size_t>(info.st_size), '\0');
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t got = ::read(fd.get(), text.data() + done, text.size() - done);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // A read of 0 here means the file ended before the size fstat gave, and a shortened text
        // must not pass for a whole one.
        if (got <= 0) {
            problem = std::string("cannot read ") + std::string(name);
            return ReadOutcome::Failed;
        }
        done += static_cast<size_t>(got);
    }
    return ReadOutcome::Read;
}

// Device and inode together identify a folder. The answer is also false when the path no longer
// exists; the caller then tries again, and its next open finds out what is there.
bool sameFolder(int folderFd, const fs::path& path)
{
    struct stat opened {};
    struct stat current {};
    return ::fstat(folderFd, &opened) == 0 && ::stat(path.c_str(), &current) == 0 && opened.st_dev == current.st_dev &&
           opened.st_ino == current.st_ino;
}

FolderIdentity identityOf(const struct stat& info)
{
    return {info.st_dev, info.st_ino, info.st_ctim};
}

} // namespace

StoreResult<Done> writeUnit(const fs::path& store, const Unit& unit)
{
    const fs::path unitPath = store / unitFolder(unit.id);
    const fs::path incoming = incomingFolderFor(unitPath);
    std::error_code failure;
    fs::create_directories(unitPath.parent_path(), failure);
    if (failure) {
        return writeFailure(unit, "cannot make " + unitPath.parent_path().string() + ": " + failure.message());
    }
    // Left behind by a writer that was stopped; writers are serialised, so it is nobody's now.
    fs::remove_all(incoming, failure);
    // The result of remove_all is ignored because mkdir fails if the folder is still there, so new
    // files are not mixed with leftovers.
    if (::mkdir(incoming.c_str(), 0755) != 0) {
        return writeFailure(unit, systemError("cannot make", incoming));
    }
    const auto files = unitFiles(unit.id.kind);
    for (size_t i = 0; i < files.size(); ++i) {
        const fs::path path = incoming / files[i].name;
        const FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
        // A unit with fewer texts than its kind has files gets empty files for the rest, so the
        // index stays in range.
        if (!fd.valid() || !writeAll(fd.get(), i < unit.texts.size() ? unit.texts[i] : std::string_view()) ||
            ::fsync(fd.get()) != 0) {
            return writeFailure(unit, systemError("cannot write", path));
        }
    }
    if (!syncFolder(incoming)) {
        return writeFailure(unit, systemError("cannot flush", incoming));
    }
    pauseWhenAsked();
    // Exchanging keeps a unit folder in place at every instant; a new unit is simply renamed in.
    if (::renameat2(AT_FDCWD, incoming.c_str(), AT_FDCWD, unitPath.c_str(), RENAME_EXCHANGE) != 0) {
        // An exchange needs both paths to exist, so ENOENT leads to the plain rename of a new
        // unit. Any other error, such as a file system without support for exchanging, is reported
        // and leaves the stored unit in place.
        if (errno != ENOENT || ::rename(incoming.c_str(), unitPath.c_str()) != 0) {
            return writeFailure(unit, systemError("cannot move into place", unitPath));
        }
    }
    // The swap is flushed before the old content is deleted. In the other order, a power loss
    // could bring back the old name with its files already gone.
    if (!syncFolder(unitPath.parent_path())) {
        return writeFailure(unit, systemError("cannot flush", unitPath.parent_path()));
    }
    // After an exchange this path holds the old unit; after a plain rename it holds nothing, which
    // remove_all accepts. A failure is ignored because the new unit is already in place and the
    // next writer clears the path.
    fs::remove_all(incoming, failure);
    return Done{};
}

bool FolderIdentity::operator==(const FolderIdentity& other) const noexcept
{
    return device == other.device && inode == other.inode && changed.tv_sec == other.changed.tv_sec &&
           changed.tv_nsec == other.changed.tv_nsec;
}

std::optional<FolderIdentity> unitFolderIdentity(const fs::path& store, const UnitId& id)
{
    struct stat info {};
    // Any failure of stat gives nullopt, so an unset result does not prove that the unit is
    // absent.
    if (::stat((store / unitFolder(id)).c_str(), &info) != 0) {
        return std::nullopt;
    }
    return identityOf(info);
}

StoreResult<Unit> readUnit(const fs::path& store, const UnitId& id)
{
    auto read = readIdentifiedUnit(store, id);
    if (!read) {
        return read.error();
    }
    return std::move(read.value().unit);
}

StoreResult<IdentifiedUnit> readIdentifiedUnit(const fs::path& store, const UnitId& id)
{
    const fs::path unitPath = store / unitFolder(id);
    const auto files = unitFiles(id.kind);
    for (int attempt = 0; attempt < READ_ATTEMPTS; ++attempt) {
        const FileDescriptor folder(::open(unitPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!folder.valid()) {
            if (errno == ENOENT) {
                return StoreError{StoreFailure::UnitMissing, "the store holds no unit " + unitName(id)};
            }
            return StoreError{StoreFailure::Unreadable, systemError("cannot open", unitPath)};
        }
        // The unit is built afresh on each attempt, so texts of a replaced folder are not mixed
        // with those of its successor.
        Unit unit{id, std::vector<std::string>(files.size())};
        bool replaced = false;
        for (size_t i = 0; i < files.size() && !replaced; ++i) {
            std::string problem;
            switch (readFileAt(folder.get(), files[i].name, unit.texts[i], problem)) {
            case ReadOutcome::Read:
                break;
            case ReadOutcome::Missing:
                // If the path still leads to the folder being read, the file is really lacking and
                // a retry would not help. Otherwise a writer has swapped the folder and is
                // removing the old files, so the read starts over.
                if (sameFolder(folder.get(), unitPath)) {
                    return StoreError{StoreFailure::Unreadable,
                                      "unit " + unitName(id) + " lacks " + std::string(files[i].name)};
                }
                replaced = true;
                break;
            case ReadOutcome::Failed:
                return StoreError{StoreFailure::Unreadable, "unit " + unitName(id) + ": " + problem};
            }
        }
        struct stat opened {};
        if (!replaced && ::fstat(folder.get(), &opened) != 0) {
            return StoreError{StoreFailure::Unreadable, systemError("cannot look at", unitPath)};
        }
        if (!replaced) {
            // The identity comes from the open handle, not from the path, so it belongs to the
            // folder the texts were read from even if a swap has happened since.
            return IdentifiedUnit{std::move(unit), identityOf(opened)};
        }
    }
    return StoreError{StoreFailure::Unreadable, "unit " + unitName(id) + " kept changing while it was read"};
}

} // namespace movra::zuv::collateral
