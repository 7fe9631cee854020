/*
 * Turns an image path into a loaded library in two steps. copyAndMeasureImage streams the file in
 * chunks, feeding the same buffer to the digest and to an in-memory file, and then seals that
 * file. loadImageCopy hands the sealed copy to dlopen through its /proc path, so it needs the
 * descriptor that the first step left in the ImageCopy.
 */
#include "ImageCopy.h"

#include "opensslhelpers/OpensslTypes.h"
#include "zuv/JarnHost.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace movra::zuv::host {
namespace {

constexpr std::size_t CHUNK_SIZE = 16 * 1024;

bool writeAll(int fd, const std::uint8_t* data, std::size_t size) noexcept
{
    // write may take fewer bytes than asked, so the loop advances past what was taken: 10000 of
    // 16384 leaves 6384 for the next round. An interrupted call is repeated.
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

} // namespace

int copyAndMeasureImage(const char* path, ImageCopy& copy) noexcept
{
    const UniqueFd source(::open(path, O_RDONLY | O_CLOEXEC));
    if (!source) {
        return JARN_HOST_ERROR_IMAGE_UNREADABLE;
    }
    struct stat status {};
    // Examining the open descriptor instead of the path ties the check to the very file that is
    // read.
    if (::fstat(source.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return JARN_HOST_ERROR_IMAGE_UNREADABLE;
    }
    UniqueFd target(memfd_create("zuv-enclave-image", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    const openssl::EvpMdCtxPtr digest(EVP_MD_CTX_new());
    if (!target || !digest || EVP_DigestInit_ex(digest.get(), EVP_sha256(), nullptr) != 1) {
        return JARN_HOST_ERROR_OUT_OF_RESOURCES;
    }

    std::uint8_t chunk[CHUNK_SIZE];
    std::size_t total = 0;
    for (;;) {
        const ssize_t got = ::read(source.get(), chunk, sizeof chunk);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return JARN_HOST_ERROR_IMAGE_UNREADABLE;
        }
        if (got == 0) {
            break;
        }
        const auto size = static_cast<std::size_t>(got);
        total += size;
        // Counts the bytes really read, not the size from fstat, so a file that grows meanwhile is
        // still bounded. Exactly 1 GiB passes; a chunk that goes beyond it is neither hashed nor
        // written.
        if (total > MAXIMUM_IMAGE_SIZE) {
            return JARN_HOST_ERROR_IMAGE_UNREADABLE;
        }
        if (EVP_DigestUpdate(digest.get(), chunk, size) != 1) {
            return JARN_HOST_ERROR_OUT_OF_RESOURCES;
        }
        if (!writeAll(target.get(), chunk, size)) {
            return JARN_HOST_ERROR_OUT_OF_RESOURCES;
        }
    }
    if (total == 0) {
        return JARN_HOST_ERROR_IMAGE_UNREADABLE;
    }
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(digest.get(), copy.measurement.data(), &length) != 1 || length != copy.measurement.size()) {
        return JARN_HOST_ERROR_OUT_OF_RESOURCES;
    }
    // Sealing comes after the last write, since F_SEAL_WRITE blocks further ones; F_SEAL_SEAL then
    // fixes the set of seals.
    if (fcntl(target.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
        return JARN_HOST_ERROR_OUT_OF_RESOURCES;
    }
    copy.file = std::move(target);
    return JARN_HOST_SUCCESS;
}

LoadedLibrary loadImageCopy(const ImageCopy& copy) noexcept
{
    // The name stays unique while the copy is loaded: the descriptor is kept open until after the
    // image is unloaded, so its number cannot be reused by another copy in the meantime.
    char name[64];
    const int length =
        std::snprintf(name, sizeof name, "/proc/%ld/fd/%d", static_cast<long>(getpid()), copy.file.get());
    // snprintf returns the length it needed, so a value of 64 or more means the name was cut off.
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof name) {
        return LoadedLibrary();
    }
    void* handle = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        dlerror(); // clear the error state
    }
    return LoadedLibrary(handle);
}

} // namespace movra::zuv::host
