#include "zuv/host/Files.hpp"

#include <fstream>
#include <new>
#include <system_error>

namespace movra::zuv::host {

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
        if (status.type() != std::filesystem::file_type::regular) {
            return Error{ErrorKind::FileUnreadable, 0, path.string() + ": not a regular file"};
        }
        const std::uintmax_t size = std::filesystem::file_size(path, failure);
        if (failure) {
            return Error{ErrorKind::FileUnreadable, 0, path.string() + ": " + failure.message()};
        }
        if (size > MAX_INPUT_FILE_SIZE) {
            return Error{ErrorKind::FileUnreadable, 0,
                         path.string() + ": larger than " + std::to_string(MAX_INPUT_FILE_SIZE) + " bytes"};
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

} // namespace movra::zuv::host
