// The loaded segments of an enclave's image and the addresses of its exported symbols, as the host
// process sees them: for tests that hand an enclave pointers into its own image.
#pragma once

#include "HostEnclave.h"

#include <link.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace movra::zuv::testenclave {

struct LoadedSegment {
    std::uintptr_t start = 0;
    std::size_t size = 0;
    bool executable = false;
    bool writable = false;
};

// The address of a symbol that the enclave's image exports, or null.
inline void* imageSymbol(const JarnEnclave* enclave, const char* name)
{
    return enclave->library.symbol(name);
}

// Every PT_LOAD segment of the enclave's image, exactly as its program headers give it.
inline std::vector<LoadedSegment> loadedSegmentsOf(const JarnEnclave* enclave)
{
    struct Search {
        std::uintptr_t marker;
        std::vector<LoadedSegment> segments;
    } search{reinterpret_cast<std::uintptr_t>(imageSymbol(enclave, "enclave_entry")), {}};
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            auto* s = static_cast<Search*>(data);
            std::vector<LoadedSegment> segments;
            bool holdsMarker = false;
            for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
                const ElfW(Phdr)& header = info->dlpi_phdr[i];
                if (header.p_type != PT_LOAD || header.p_memsz == 0) {
                    continue;
                }
                const LoadedSegment segment{info->dlpi_addr + header.p_vaddr, header.p_memsz,
                                            (header.p_flags & PF_X) != 0, (header.p_flags & PF_W) != 0};
                holdsMarker = holdsMarker || (s->marker >= segment.start && s->marker - segment.start < segment.size);
                segments.push_back(segment);
            }
            if (!holdsMarker) {
                return 0;
            }
            s->segments = std::move(segments);
            return 1;
        },
        &search);
    return search.segments;
}

} // namespace movra::zuv::testenclave
