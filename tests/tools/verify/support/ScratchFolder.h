// A folder of its own for one test, removed with everything in it when the test ends, and small
// helpers to put files into it.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace movra::zuv::verifytest {

// Makes a fresh directory under the system's temporary folder and deletes it with its contents on
// destruction. Tests build paths in it with the / operator and fill them with writeFile. Copying
// is ruled out, since two owners would remove the same folder.
class ScratchFolder {
public:
    ScratchFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "zuv-verify-test-XXXXXX").string();
        // mkdtemp replaces the six X characters in place, so it needs a writable string, and
        // pattern holds the real name only afterwards.
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot make a scratch folder");
        }
        path_ = pattern;
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    ~ScratchFolder()
    {
        std::error_code ignored;
        // The overload with an error code keeps a failed removal from throwing out of the
        // destructor.
        std::filesystem::remove_all(path_, ignored);
    }

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

inline void writeFile(const std::filesystem::path& path, std::string_view content)
{
    std::ofstream file(path, std::ios::binary);
    file.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!file) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

inline void writeFile(const std::filesystem::path& path, std::span<const uint8_t> content)
{
    // Views the same bytes as characters. The explicit size keeps zero bytes in the content.
    writeFile(path, std::string_view(reinterpret_cast<const char*>(content.data()), content.size()));
}

} // namespace movra::zuv::verifytest
