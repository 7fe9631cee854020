// Scoped owners of the host-side resources of one enclave: the file descriptor of the image copy,
// the loaded image and the reserved memory region.
#pragma once

#include <cstddef>
#include <utility>

namespace movra::zuv::host {

// A file descriptor, closed when the owner is destroyed.
class UniqueFd {
public:
    UniqueFd() noexcept = default;
    explicit UniqueFd(int fd) noexcept : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd();

    // The descriptor, -1 when none.
    int get() const noexcept { return fd_; }
    explicit operator bool() const noexcept { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// A handle from dlopen, closed when the owner is destroyed.
class LoadedLibrary {
public:
    LoadedLibrary() noexcept = default;
    explicit LoadedLibrary(void* handle) noexcept : handle_(handle) {}
    LoadedLibrary(LoadedLibrary&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    LoadedLibrary& operator=(LoadedLibrary&& other) noexcept;
    LoadedLibrary(const LoadedLibrary&) = delete;
    LoadedLibrary& operator=(const LoadedLibrary&) = delete;
    ~LoadedLibrary();

    // The handle, null when none.
    void* get() const noexcept { return handle_; }
    explicit operator bool() const noexcept { return handle_ != nullptr; }
    // The address of a symbol of the library, or null.
    void* symbol(const char* name) const noexcept;

private:
    void* handle_ = nullptr;
};

// Address space reserved read-write without backing store, released when the owner is destroyed.
class ReservedRegion {
public:
    ReservedRegion() noexcept = default;
    ReservedRegion(ReservedRegion&& other) noexcept
        : base_(std::exchange(other.base_, nullptr)), size_(std::exchange(other.size_, 0))
    {
    }
    ReservedRegion& operator=(ReservedRegion&& other) noexcept;
    ReservedRegion(const ReservedRegion&) = delete;
    ReservedRegion& operator=(const ReservedRegion&) = delete;
    ~ReservedRegion();

    // Reserves size bytes; an empty region when the reservation fails.
    static ReservedRegion reserve(std::size_t size) noexcept;

    // The first byte; null for an empty region.
    void* base() const noexcept { return base_; }
    std::size_t size() const noexcept { return size_; }
    explicit operator bool() const noexcept { return base_ != nullptr; }

private:
    void release() noexcept;

    void* base_ = nullptr;
    std::size_t size_ = 0;
};

} // namespace movra::zuv::host
