// For profiling only: valgrind reads no symbols from the sealed in-memory copy of the enclave image
// that the host loads through /proc/<pid>/fd/<n>. Preloaded into the bench, this dlopen copies such
// a file to the directory named by ZUV_PROFILE_IMAGE_DIR (default /tmp) and opens the copy instead,
// so that the profile names the image's functions. Never linked into anything that ships.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

extern "C" __attribute__((visibility("default"))) void* dlopen(const char* file, int mode)
{
    using Dlopen = void* (*)(const char*, int);
    static const auto next = reinterpret_cast<Dlopen>(dlsym(RTLD_NEXT, "dlopen"));
    if (next == nullptr) {
        return nullptr;
    }
    if (file == nullptr || std::strncmp(file, "/proc/", 6) != 0) {
        return next(file, mode);
    }
    static int copies = 0;
    const char* directory = std::getenv("ZUV_PROFILE_IMAGE_DIR");
    const std::string copy = std::string(directory != nullptr ? directory : "/tmp") + "/zuv-image-" +
                             std::to_string(getpid()) + "-" + std::to_string(copies++) + ".so";
    {
        std::ifstream in(file, std::ios::binary);
        std::ofstream out(copy, std::ios::binary | std::ios::trunc);
        out << in.rdbuf();
        if (!in || !out) {
            return next(file, mode);
        }
    }
    return next(copy.c_str(), mode);
}
