#include "zuv/host/Files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <new>
#include <system_error>

namespace movra::zuv::host {

namespace {

Error tooLarge(const std::string& name)
{
    return Error{ErrorKind::FileUnreadable, 0,
                 name + ": larger than " + std::to_string(MAX_INPUT_FILE_SIZE) + " bytes"};
}

// Everything a descriptor yields until its end, refused once it passes MAX_INPUT_FILE_SIZE: a pipe
// or a terminal has no size to check beforehand.
Result<std::vector<uint8_t>> readUntilEnd(int descriptor, const std::string& name)
{
    std::vector<uint8_t> bytes;
    uint8_t chunk[64 * 1024];
    for (;;) {
        // A read may return fewer bytes than asked for, so only a count of 0 marks the end.
        const ssize_t count = ::read(descriptor, chunk, sizeof chunk);
        // A signal arrived before any data did; nothing was lost, and the read is simply repeated.
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            return Error{ErrorKind::FileUnreadable, 0, name + ": " + std::strerror(errno)};
        }
        if (count == 0) {
            return bytes;
        }
        // Tested before the chunk is added, so the vector never holds more than the limit. An
        // input of exactly that size still passes.
        if (bytes.size() + static_cast<size_t>(count) > MAX_INPUT_FILE_SIZE) {
            return tooLarge(name);
        }
        bytes.insert(bytes.end(), chunk, chunk + count);
    }
}

// A stream that is read to its end rather than by its size: a pipe, a terminal or a socket, as
// /dev/stdin is when a shell hands one over.
bool isStream(std::filesystem::file_type type)
{
    return type == std::filesystem::file_type::fifo || type == std::filesystem::file_type::character ||
           type == std::filesystem::file_type::socket;
}

// True when path is another name of the standard input (/dev/stdin, /dev/fd/0), the one stream a
// file input may be: opening any other FIFO blocks until a writer comes, maybe for ever.
bool namesStandardInput(const std::filesystem::path& path)
{
    struct stat named {};
    struct stat input {};
    return ::stat(path.c_str(), &named) == 0 && ::fstat(STDIN_FILENO, &input) == 0 && named.st_dev == input.st_dev &&
           named.st_ino == input.st_ino;
}

Result<std::vector<uint8_t>> readStream(const std::filesystem::path& path)
{
    // O_CLOEXEC keeps the descriptor from passing to a program that is started while the stream is
    // being read.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        return Error{ErrorKind::FileUnreadable, 0, path.string() + ": " + std::strerror(errno)};
    }
    Result<std::vector<uint8_t>> bytes = readUntilEnd(descriptor, path.string());
    ::close(descriptor);
    return bytes;
}

} // namespace

Result<std::vector<uint8_t>> readFileBytes(const std::filesystem::path& path) noexcept
{
    try {
        std::error_code failure;
        const std::filesystem::file_status status = std::filesystem::status(path, failure);
        if (status.type() == std::filesystem::file_type::not_found) {
            return Error{ErrorKind::FileMissing, 0, path.string() + ": no such file"};
        }
        if (failure) {
            return Error{ErrorKind::FileUnreadable, 0, path.string() + ": " + failure.message()};
        }
        if (isStream(status.type())) {
            if (namesStandardInput(path)) {
                return readStream(path);
            }
            return Error{ErrorKind::FileUnreadable, 0,
                         path.string() + ": not a regular file; an input must be a file, or the standard input"};
        }
        if (status.type() != std::filesystem::file_type::regular) {
            return Error{ErrorKind::FileUnreadable, 0, path.string() + ": not a regular file"};
        }
        const std::uintmax_t size = std::filesystem::file_size(path, failure);
        if (failure) {
            return Error{ErrorKind::FileUnreadable, 0, path.string() + ": " + failure.message()};
        }
        if (size > MAX_INPUT_FILE_SIZE) {
            return tooLarge(path.string());
        }
        std::ifstream file(path, std::ios::binary);
        if (!file) {
            return Error{ErrorKind::FileUnreadable, 0, path.string() + ": cannot be opened for reading"};
        }
        std::vector<uint8_t> bytes(static_cast<size_t>(size));
        file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (file.gcount() != static_cast<std::streamsize>(bytes.size()) ||
            file.peek() != std::char_traits<char>::eof()) {
            return Error{ErrorKind::FileUnreadable, 0, path.string() + ": changed or failed while it was read"};
        }
        return bytes;
    } catch (const std::bad_alloc&) {
        return Error{ErrorKind::OutOfMemory, 0, "out of memory"};
    } catch (...) {
        return Error{ErrorKind::FileUnreadable, 0, "cannot read a file"};
    }
}

Result<std::vector<uint8_t>> readStandardInput() noexcept
{
    try {
        // The type of the input is not examined, so a redirected file is read to its end like a
        // pipe. The descriptor stays open, as it belongs to the process.
        return readUntilEnd(STDIN_FILENO, std::string(STANDARD_INPUT_NAME));
    } catch (const std::bad_alloc&) {
        return Error{ErrorKind::OutOfMemory, 0, "out of memory"};
    } catch (...) {
        return Error{ErrorKind::FileUnreadable, 0, "cannot read the standard input"};
    }
}

Result<std::vector<uint8_t>> readInputBytes(std::string_view pathOrDash) noexcept
{
    // Only the exact text "-" selects the standard input; a file of that name can be given as ./-.
    if (pathOrDash == "-") {
        return readStandardInput();
    }
    try {
        // Building the path allocates and can throw, which is what the catch is for; readFileBytes
        // handles its own exceptions.
        return readFileBytes(std::filesystem::path(pathOrDash));
    } catch (...) {
        return Error{ErrorKind::OutOfMemory, 0, "out of memory"};
    }
}

} // namespace movra::zuv::host
