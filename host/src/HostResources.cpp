/*
 * Releases what the owners hold and moves it between them. An owner that has been moved from holds
 * the empty value (-1 or null), which its destructor skips, so a resource is released once.
 */
#include "HostResources.h"

#include "runtime/Sanitizer.h"

#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

namespace movra::zuv::host {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept
{
    // Without this test a self-move would close the descriptor and then keep its number.
    if (this != &other) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

UniqueFd::~UniqueFd()
{
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

LoadedLibrary& LoadedLibrary::operator=(LoadedLibrary&& other) noexcept
{
    if (this != &other) {
        if (handle_ != nullptr) {
            dlclose(handle_);
        }
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

LoadedLibrary::~LoadedLibrary()
{
    if (handle_ != nullptr) {
        dlclose(handle_);
    }
}

void* LoadedLibrary::symbol(const char* name) const noexcept
{
    // A null handle must not reach dlsym, where glibc takes it as RTLD_DEFAULT and would search
    // the whole process instead of this library.
    return handle_ == nullptr ? nullptr : dlsym(handle_, name);
}

ReservedRegion& ReservedRegion::operator=(ReservedRegion&& other) noexcept
{
    if (this != &other) {
        release();
        base_ = std::exchange(other.base_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

ReservedRegion::~ReservedRegion()
{
    release();
}

ReservedRegion ReservedRegion::reserve(std::size_t size) noexcept
{
    void* base = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ReservedRegion region;
    // mmap reports failure as MAP_FAILED, which is not null, so it must not be stored as the base.
    if (base != MAP_FAILED) {
        region.base_ = base;
        region.size_ = size;
    }
    return region;
}

void ReservedRegion::release() noexcept
{
    if (base_ != nullptr) {
        // The enclave's allocator may have poisoned parts of the region for AddressSanitizer; the
        // address range may be handed out again after it is unmapped.
        runtime::unpoisonMemory(base_, size_);
        munmap(base_, size_);
        base_ = nullptr;
        size_ = 0;
    }
}

} // namespace movra::zuv::host
